// The dashboard's charts, its table of yesterday's products and the notice's "never see again".
// Every figure comes from the page's JSON endpoints; texts that came from the portal (product
// names, codes) reach the page only through textContent or DataTables' text renderer.
(function () {
  'use strict';
  if (!document.querySelector('[data-dashboard]')) return;

  var won = new Intl.NumberFormat('ko-KR');
  var SERIES = {
    sales: { key: 'orderamount', label: '매출 (원)', unit: '원' },
    margin: { key: 'margin', label: '마진 (원)', unit: '원' },
    roas: { key: 'roas', label: 'ROAS (%)', unit: '%' }
  };
  var EMPTY = '아직 수집된 데이터가 없습니다. 첫 데이터 수집이 끝나면 차트가 채워집니다.';

  function getJSON(url) {
    return fetch(url, { credentials: 'same-origin' }).then(function (r) {
      if (!r.ok) throw new Error(url + ': ' + r.status);
      return r.json();
    });
  }

  // One chart per period (daily, monthly); the buttons switch its series.
  function chartPanel(period) {
    var canvas = document.getElementById('chart-' + period);
    var message = document.querySelector('[data-chart-message="' + period + '"]');
    var chart = null;

    function show(name) {
      var s = SERIES[name];
      getJSON('/api_chart_dashboard_' + period + '_' + name).then(function (answer) {
        var data = answer.data || {};
        var values = data[s.key] || [];
        message.textContent = answer.message ||
          (values.every(function (v) { return v === 0; }) ? EMPTY : '');
        if (chart) chart.destroy();
        chart = new Chart(canvas, {
          type: period === 'daily' ? 'line' : 'bar',
          data: {
            labels: data.labels || [],
            datasets: [{ label: s.label, data: values, borderColor: '#4f46e5',
                         backgroundColor: 'rgba(79, 70, 229, 0.25)', tension: 0.25, fill: true }]
          },
          options: {
            maintainAspectRatio: false,
            plugins: {
              legend: { display: false },
              tooltip: { callbacks: { label: function (c) { return won.format(c.parsed.y) + s.unit; } } }
            },
            scales: {
              y: { beginAtZero: true, title: { display: true, text: s.label },
                   ticks: { callback: function (v) { return won.format(v); } } }
            }
          }
        });
      }).catch(function (e) { message.textContent = '차트를 불러오지 못했습니다.'; console.warn(e); });
    }

    document.querySelectorAll('[data-chart-switch="' + period + '"] button').forEach(function (b) {
      b.addEventListener('click', function () {
        b.parentNode.querySelectorAll('button').forEach(function (o) { o.classList.remove('active'); });
        b.classList.add('active');
        show(b.getAttribute('data-series'));
      });
    });
    show('sales');
  }

  var thumbCell = window.Plumaro.thumbCell;

  function productTable() {
    var message = document.querySelector('[data-table-message]');
    var text = DataTable.render.text();
    var num = function (name) { return { data: name, render: text, className: 'text-end num' }; };
    getJSON('/api_table_dashboard_prdreport').then(function (answer) {
      var rows = answer.data || [];
      if (answer.message) message.textContent = answer.message;
      else if (rows.length === 0) message.textContent = '어제 판매된 상품이 없습니다. 데이터 수집이 끝나면 채워집니다.';
      new DataTable('#prdreport-table', {
        data: rows,
        order: [[2, 'desc']],
        pageLength: 10,
        language: { emptyTable: '데이터가 없습니다.', search: '검색', lengthMenu: '_MENU_ 개씩 보기',
                    info: '_TOTAL_개 중 _START_-_END_', infoEmpty: '0개', zeroRecords: '일치하는 상품이 없습니다.',
                    paginate: { previous: '이전', next: '다음' } },
        columns: [
          { data: 'thumb', orderable: false, render: function () { return ''; },
            createdCell: function (td, url) { thumbCell(td, url); } },
          { data: 'prdname', render: text },
          { data: 'orderamount', render: text, className: 'text-end num',
            type: 'num-fmt' },
          num('pure_orderq'), num('returncnt'), num('margin'), num('adscost'), num('roas'),
          num('pageview'), num('visitor'), num('cart')
        ]
      });
    }).catch(function (e) { message.textContent = '표를 불러오지 못했습니다.'; console.warn(e); });
  }

  document.querySelectorAll('[data-never-see-again]').forEach(function (button) {
    button.addEventListener('click', function () {
      var id = button.getAttribute('data-never-see-again');
      fetch('/request_never_see_again?notice_id=' + encodeURIComponent(id), { credentials: 'same-origin' })
        .then(function (r) { return r.text(); })
        .then(function (body) {
          // An empty answer is success; otherwise the body says why nothing was saved.
          if (body) throw new Error(body);
          var card = button.closest('[data-notice]');
          if (card) card.remove();
        })
        .catch(function (e) { console.warn(e); });
    });
  });

  document.querySelectorAll('img[data-thumb]').forEach(function (img) {
    img.addEventListener('error', function () { img.src = '/static/img/no_thumb.svg'; }, { once: true });
  });

  chartPanel('daily');
  chartPanel('monthly');
  productTable();
})();
