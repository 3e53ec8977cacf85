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

  // This month's days as the settled split gives them (estimated amount, still moving), keyed
  // by the chart's day label "01".."31"; loaded once for the daily chart.
  var settledDays = getJSON('/api_settled_daily').then(function (answer) {
    var byLabel = {};
    (Array.isArray(answer.data) ? answer.data : []).forEach(function (r) {
      byLabel[String(r.day).slice(8)] = r;
    });
    var note = document.querySelector('[data-settled-note]');
    var moving = Object.keys(byLabel).filter(function (k) { return byLabel[k].moving; });
    if (note) {
      note.textContent = answer.message || (moving.length === 0 ? '이번 달의 모든 날이 확정되었습니다.'
        : '주황색 점은 아직 바뀔 수 있는 날입니다 (' + moving.length + '일). 점선은 그날 비용 중 추정 금액입니다.');
    }
    return byLabel;
  }).catch(function (e) { console.warn(e); return {}; });

  // One chart per period (daily, monthly); the buttons switch its series.
  function chartPanel(period) {
    var canvas = document.getElementById('chart-' + period);
    var message = document.querySelector('[data-chart-message="' + period + '"]');
    var chart = null;

    function show(name) {
      var s = SERIES[name];
      var settled = period === 'daily' ? settledDays : Promise.resolve({});
      Promise.all([getJSON('/api_chart_dashboard_' + period + '_' + name), settled]).then(function (both) {
        var answer = both[0], days = both[1];
        var data = answer.data || {};
        var labels = data.labels || [];
        var mark = labels.map(function (l) { return days[l] && days[l].moving ? '#f59e0b' : '#4f46e5'; });
        var datasets = [{ label: s.label, data: data[s.key] || [], borderColor: '#4f46e5',
                          backgroundColor: 'rgba(79, 70, 229, 0.25)', tension: 0.25, fill: true,
                          pointBackgroundColor: mark, pointBorderColor: mark, pointRadius: 3 }];
        if (period === 'daily' && s.unit === '원') {
          datasets.push({ label: '추정 비용 (원)', borderDash: [6, 4], borderColor: '#f59e0b', fill: false,
                          pointRadius: 0, data: labels.map(function (l) { return days[l] ? days[l].estimated : 0; }) });
        }
        var values = data[s.key] || [];
        message.textContent = answer.message ||
          (values.every(function (v) { return v === 0; }) ? EMPTY : '');
        if (chart) chart.destroy();
        chart = new Chart(canvas, {
          type: period === 'daily' ? 'line' : 'bar',
          data: { labels: labels, datasets: datasets },
          options: {
            maintainAspectRatio: false,
            plugins: {
              legend: { display: false },
              tooltip: { callbacks: { label: function (c) {
                var day = days[c.label];
                var text = won.format(c.parsed.y) + (c.datasetIndex === 0 ? s.unit : '원');
                return day && day.moving && c.datasetIndex === 0 ? text + ' (변동 가능)' : text;
              } } }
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
