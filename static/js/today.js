// The today page's two tables: today's sold options and today's campaign spend, loaded from the
// page's JSON endpoints. Names and codes came from the portal: they reach the page only through
// DataTables' text renderer or textContent. The page marks itself ready once both have drawn.
(function () {
  'use strict';
  var page = document.querySelector('[data-today]');
  if (!page) return;

  var won = new Intl.NumberFormat('ko-KR');
  var text = DataTable.render.text();
  var LANGUAGE = {
    emptyTable: '오늘 수집된 데이터가 없습니다.', search: '검색', lengthMenu: '_MENU_ 개씩 보기',
    info: '_TOTAL_개 중 _START_-_END_', infoEmpty: '0개', zeroRecords: '일치하는 항목이 없습니다.',
    paginate: { previous: '이전', next: '다음' }
  };
  var DELIVERY = { jet: '로켓그로스', direct: '판매자 배송' };

  function num(name, format) {
    return { data: name, className: 'text-end num', type: 'num-fmt', defaultContent: '',
             render: format ? function (v, kind) {
               return kind === 'display' || kind === 'filter' ? won.format(Number(v) || 0) : v;
             } : text };
  }

  var COLUMNS = {
    soldprd: [
      { data: 'thumb', orderable: false, render: function () { return ''; },
        createdCell: function (td, url) { window.Plumaro.thumbCell(td, url); } },
      { data: 'account', render: text },
      { data: 'deltype', render: function (v, kind) {
          var shown = DELIVERY[v] || v || '';
          return kind === 'display' ? text.display(shown) : shown; } },
      { data: 'prdname', render: text },
      { data: 'optname', render: text },
      { data: 'optcode', render: text },
      num('orderamount'), num('margin'), num('orderq'), num('cancelq'), num('totalq')
    ],
    campaign: [
      { data: 'account', render: text },
      // A campaign whose group is known links to that group's report.
      { data: 'campaignname', render: text, createdCell: function (td, name, row) {
          if (!row.groupcode) return;
          var a = document.createElement('a');
          a.href = '/group?groupcode=' + encodeURIComponent(row.groupcode) + '&page_name=group_main';
          a.textContent = name == null ? '' : name;
          td.textContent = '';
          td.appendChild(a); } },
      { data: 'campaigncode', render: text },
      num('budget', true), num('spentbudget', true), num('spentrate', true)
    ]
  };
  function load(name) {
    var message = page.querySelector('[data-today-message="' + name + '"]');
    return fetch('/api_table_today_' + name, { credentials: 'same-origin' }).then(function (r) {
      if (!r.ok) throw new Error(name + ': ' + r.status);
      return r.json();
    }).then(function (answer) {
      if (answer.message) message.textContent = answer.message;
      new DataTable('#today-' + name + '-table', {
        data: Array.isArray(answer.data) ? answer.data : [], columns: COLUMNS[name],
        // The operations' own order: sales largest first, campaigns by account and code.
        order: [], pageLength: 25, language: LANGUAGE
      });
    }).catch(function (e) { message.textContent = '표를 불러오지 못했습니다.'; console.warn(e); });
  }

  Promise.all([load('soldprd'), load('campaign')]).then(function () {
    page.setAttribute('data-ready', '1');
  });
})();
