// The keyword ranking pages: starting today's search, removing a keyword, the best-rank chart,
// each option's small history chart and the top-ten table. Storefront texts reach the page as
// text (textContent, DataTables' text renderer, attributes set through the DOM); the top ten's
// name and change cells arrive as markup built by the server with those texts escaped.
(function () {
  'use strict';

  var CHART_BASE = 937;  // ranks are drawn as |rank - 937| so that better ranks draw higher

  function post(url, fields) {
    var body = new URLSearchParams(fields);
    return fetch(url, { method: 'POST', body: body, credentials: 'same-origin' })
      .then(function (r) { return r.text(); });
  }

  function pageData(id) {
    var el = document.getElementById(id);
    if (!el) return null;
    try { return JSON.parse(el.getAttribute('data-json')); } catch (e) { console.warn(e); return null; }
  }

  function noThumb(img) {
    img.addEventListener('error', function () { img.src = '/static/img/no_thumb.svg'; }, { once: true });
  }
  document.querySelectorAll('img[data-thumb]').forEach(function (img) {
    if (!img.getAttribute('src')) img.src = '/static/img/no_thumb.svg';
    noThumb(img);
  });

  // The list page.
  var start = document.querySelector('[data-today-ranking]');
  if (start) {
    var answer = document.querySelector('[data-today-ranking-answer]');
    start.addEventListener('click', function () {
      start.disabled = true;
      fetch('/today_ranking', { credentials: 'same-origin' })
        .then(function (r) { return r.text(); })
        .then(function (html) {
          // The server's fixed answers are short HTML fragments of its own.
          answer.innerHTML = html;
          answer.classList.remove('d-none');
        })
        .catch(function (e) { console.warn(e); })
        .then(function () { start.disabled = false; });
    });
  }
  document.querySelectorAll('[data-delete-keyword]').forEach(function (button) {
    button.addEventListener('click', function () {
      var keyword = button.getAttribute('data-delete-keyword');
      if (!window.confirm('"' + keyword + '" 키워드와 순위 기록을 삭제할까요?')) return;
      post('/delete_keyword', { keyword: keyword }).then(function (text) {
        if (text !== 'success') throw new Error(text);
        var row = button.closest('tr');
        if (row) row.remove();
      }).catch(function (e) { console.warn(e); });
    });
  });

  function rankChart(canvas, labels, ranks, small) {
    return new Chart(canvas, {
      type: 'line',
      data: { labels: labels,
              datasets: [{ label: '순위', data: ranks.map(function (r) { return Math.abs(r - CHART_BASE); }),
                           borderColor: '#4f46e5', backgroundColor: 'rgba(79, 70, 229, 0.2)',
                           tension: 0.25, fill: !small, pointRadius: small ? 1 : 3 }] },
      options: {
        maintainAspectRatio: false,
        animation: false,
        plugins: { legend: { display: false },
                   tooltip: { callbacks: { label: function (c) { return ranks[c.dataIndex] + '위'; } } } },
        scales: { y: { display: !small, ticks: { callback: function (v) { return Math.abs(v - CHART_BASE) + '위'; } } },
                  x: { display: !small } }
      }
    });
  }

  // The keyword page.
  if (document.querySelector('[data-keyword-ranking]')) {
    var data = pageData('rank-data') || { best: {}, opts: [] };
    var best = data.best || {};
    var canvas = document.getElementById('chart-best-rank');
    if (canvas) rankChart(canvas, best.date || [], best.best_ranking || [], false);
    (data.opts || []).forEach(function (opt) {
      document.querySelectorAll('[data-opt-chart]').forEach(function (c) {
        if (c.getAttribute('data-opt-chart') === opt.optcode)
          rankChart(c, opt.daily_date || [], opt.daily_rank || [], true);
      });
    });

    var message = document.querySelector('[data-table-message]');
    var text = DataTable.render.text();
    var markup = function (d) { return d; };  // built and escaped by the server
    fetch('/table_keyword_top10', { credentials: 'same-origin' })
      .then(function (r) { if (!r.ok) throw new Error(r.status); return r.json(); })
      .then(function (answer) {
        var rows = answer.data || [];
        if (answer.message) message.textContent = answer.message;
        else if (rows.length === 0) message.textContent = '아직 검색 기록이 없습니다. 오늘 순위 검색이 끝나면 채워집니다.';
        new DataTable('#top10-table', {
          data: rows, paging: false, searching: false, info: false, order: [[0, 'asc']],
          language: { emptyTable: '데이터가 없습니다.' },
          columns: [
            { data: 'rank', render: text, className: 'text-end num' },
            { data: 'thumb', orderable: false, render: function () { return ''; },
              createdCell: function (td, url) {
                var img = document.createElement('img');
                img.className = 'thumb'; img.alt = ''; img.loading = 'lazy';
                noThumb(img);
                img.src = url || '/static/img/no_thumb.svg';
                td.appendChild(img);
              } },
            { data: 'dispname', render: markup,
              createdCell: function (td, value, row) {
                if (!/^https?:\/\//.test(row.link || '')) return;
                var a = document.createElement('a');
                a.href = row.link; a.target = '_blank'; a.rel = 'noopener noreferrer';
                while (td.firstChild) a.appendChild(td.firstChild);
                td.appendChild(a);
              } },
            { data: 'deltype', render: function (d) { return d === 'jet' ? '로켓' : '일반'; } },
            { data: 'price', render: text, className: 'text-end num' },
            { data: 'rating', render: text, className: 'text-end num' },
            { data: 'rating_cnt', render: text, className: 'text-end num' },
            { data: 'prev_date', render: text },
            { data: 'delta_price', render: markup, className: 'text-end num', orderable: false },
            { data: 'delta_rank', render: markup, className: 'text-end num', orderable: false },
            { data: 'delta_rating_cnt', render: markup, className: 'text-end num', orderable: false }
          ]
        });
      })
      .catch(function (e) { message.textContent = '표를 불러오지 못했습니다.'; console.warn(e); });
  }

  // The dashboard's panel: the fragment of /dashboard_ranking_chart for the chosen keyword.
  var panel = document.querySelector('[data-dashboard-ranking]');
  if (panel) {
    var select = panel.querySelector('select');
    var box = panel.querySelector('[data-dashboard-ranking-box]');
    var chart = null;
    var show = function () {
      if (!select.value) return;
      fetch('/dashboard_ranking_chart?keyword=' + encodeURIComponent(select.value), { credentials: 'same-origin' })
        .then(function (r) { if (!r.ok) throw new Error(r.status); return r.text(); })
        .then(function (html) {
          if (chart) { chart.destroy(); chart = null; }
          box.innerHTML = html;  // the server's template, every text in it escaped
          var d = pageData('dashboard-rank-data');
          var c = document.getElementById('chart-dashboard-rank');
          if (d && c) chart = rankChart(c, d.date || [], d.best_ranking || [], false);
          panel.setAttribute('data-loaded', 'true');
        })
        .catch(function (e) { box.textContent = '순위 차트를 불러오지 못했습니다.'; console.warn(e); });
    };
    select.addEventListener('change', show);
    show();
  }
})();
