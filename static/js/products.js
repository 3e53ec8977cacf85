// The product pages' tables, charts and small forms. Tables load from the routes' JSON endpoints
// (columns declared in each table's header), charts read the series that the page embeds as
// JSON, fragments (rankings, watch lists) arrive as server-rendered HTML. Texts that came from
// the portal or the user reach the page only through textContent, DataTables' text renderer or
// the server's escaping.
(function () {
  'use strict';
  if (!document.querySelector('.products')) return;

  var PLACEHOLDER = '/static/img/no_thumb.svg';
  var won = window.Plumaro.won;
  var getJSON = window.Plumaro.getJSON;
  var COLORS = ['#6d28d9', '#059669', '#f59e0b', '#dc2626'];
  var LANGUAGE = window.Plumaro.tableLanguage();

  // Only addresses of the web (the image server) or of this application are shown as pictures.
  function thumbSource(url) {
    if (typeof url !== 'string' || !/^(https?:\/\/|\/)/.test(url)) return PLACEHOLDER;
    return url;
  }
  function fixThumbs(root) {
    root.querySelectorAll('img[data-thumb]').forEach(function (img) {
      img.addEventListener('error', function () { img.src = PLACEHOLDER; }, { once: true });
    });
  }

  // Forms go as application/x-www-form-urlencoded, the encoding the server reads fields from.
  function post(url, form) {
    return fetch(url, { method: 'POST', credentials: 'same-origin', body: new URLSearchParams(form) });
  }

  // A table whose rows come from a JSON endpoint; <th data-col> names the field, data-num
  // right-aligns it, data-thumb shows a picture, data-link links the text to the row's product.
  function sourceTable(table) {
    var message = table.parentNode.querySelector('[data-dt-message]');
    var link = table.getAttribute('data-dt-link');
    var text = DataTable.render.text();
    var columns = Array.from(table.querySelectorAll('thead th')).map(function (th) {
      var key = th.getAttribute('data-col');
      if (th.hasAttribute('data-thumb')) {
        return { data: key, orderable: false, render: function () { return ''; },
                 createdCell: function (td, url) { window.Plumaro.thumbCell(td, thumbSource(url)); } };
      }
      if (th.hasAttribute('data-link') && link) {
        return { data: key, render: text, defaultContent: '', createdCell: function (td, value, row) {
          var a = document.createElement('a');
          a.href = link + encodeURIComponent(row.prdcode);
          a.textContent = value == null ? '' : value;
          td.textContent = '';
          td.appendChild(a);
        } };
      }
      if (th.hasAttribute('data-num')) {
        th.classList.add('text-end');
        return { data: key, render: text, className: 'text-end num', type: 'num-fmt', defaultContent: '' };
      }
      return { data: key, render: text, defaultContent: '' };
    });
    var order = Number(table.getAttribute('data-dt-order') || 0);
    return getJSON(table.getAttribute('data-dt-source')).then(function (answer) {
      if (answer.message && message) message.textContent = answer.message;
      var rows = Array.isArray(answer.data) ? answer.data : [];
      return new DataTable(table, {
        data: rows, columns: columns, order: [[order, 'desc']], pageLength: 25, language: LANGUAGE
      });
    }).catch(function (e) {
      if (message) message.textContent = '표를 불러오지 못했습니다.';
      console.warn(e);
    });
  }

  // A chart of series embedded in the page: data-chart names the JSON block, data-chart-labels
  // the labels' list, data-chart-series "list:label,..." the lines.
  function drawChart(canvas) {
    var block = document.querySelector(canvas.getAttribute('data-chart'));
    if (!block) return;
    var data = {};
    try { data = JSON.parse(block.textContent || '{}') || {}; } catch (e) { data = {}; }
    var root = canvas.getAttribute('data-chart-root');
    if (root) data = data[root] || {};
    var unit = canvas.getAttribute('data-chart-unit') || '원';
    var datasets = canvas.getAttribute('data-chart-series').split(',').map(function (pair, i) {
      var parts = pair.split(':');
      return { label: parts[1], data: data[parts[0]] || [], borderColor: COLORS[i % COLORS.length],
               backgroundColor: COLORS[i % COLORS.length] + '33', tension: 0.25, spanGaps: false };
    });
    new Chart(canvas, {
      type: 'line',
      data: { labels: data[canvas.getAttribute('data-chart-labels')] || [], datasets: datasets },
      options: {
        maintainAspectRatio: false,
        interaction: { mode: 'index', intersect: false },
        plugins: { tooltip: { callbacks: { label: function (c) {
          return c.dataset.label + ': ' + won.format(c.parsed.y) + unit; } } } },
        scales: { y: { title: { display: true, text: '(' + unit + ')' },
                       ticks: { callback: function (v) { return won.format(v) + unit; } } } }
      }
    });
  }

  function loadFragment(box) {
    fetch(box.getAttribute('data-fragment'), { credentials: 'same-origin' }).then(function (r) {
      if (!r.ok) throw new Error(r.status);
      return r.text();
    }).then(function (html) {
      box.innerHTML = html;  // rendered by the server with every value escaped
      fixThumbs(box);
    }).catch(function (e) {
      box.textContent = '목록을 불러오지 못했습니다.';
      console.warn(e);
    });
  }

  // ---- Product list: options with their costs, the cost workbook, the default costs ----
  var COST_FIELDS = [['prdcost', '원가'], ['realshipcost', '배송비'], ['jetcost', '로켓그로스 비용']];

  function optionTable(prdcode) {
    var box = document.createElement('div');
    box.className = 'option-costs';
    box.textContent = '옵션을 불러오는 중…';
    getJSON('/api_ajax_optlist', {
      method: 'POST', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ prdcode: prdcode })
    }).then(function (answer) {
      box.textContent = '';
      if (answer.message) { box.textContent = answer.message; return; }
      var table = document.createElement('table');
      table.className = 'table table-sm align-middle';
      var head = table.createTHead().insertRow();
      ['옵션', '배송', '판매가(원)'].concat(COST_FIELDS.map(function (f) { return f[1] + '(원)'; }))
        .forEach(function (label, i) {
          var th = document.createElement('th');
          th.textContent = label;
          if (i >= 2) th.className = 'text-end';
          head.appendChild(th);
        });
      var body = table.createTBody();
      (answer.data || []).forEach(function (o) {
        var tr = body.insertRow();
        [o.optname, o.deltype].forEach(function (v) { tr.insertCell().textContent = v; });
        var price = tr.insertCell();
        price.className = 'text-end num';
        price.textContent = won.format(Number(o.price) || 0);
        COST_FIELDS.forEach(function (f) {
          var input = costInput(tr, o[f[0]], function () { saveCost(input); });
          input.setAttribute('data-fixid', f[0] + '_' + o.optcode);
        });
      });
      box.appendChild(table);
    }).catch(function (e) { box.textContent = '옵션을 불러오지 못했습니다.'; console.warn(e); });
    return box;
  }

  // A cost field in a new cell of the row; `changed` runs when the user changes it.
  function costInput(tr, value, changed) {
    var td = tr.insertCell();
    td.className = 'text-end';
    var input = document.createElement('input');
    input.type = 'number';
    input.min = '0';
    input.className = 'form-control form-control-sm text-end cost-input';
    input.value = value;
    input.addEventListener('change', changed);
    td.appendChild(input);
    return input;
  }

  function saveCost(input) {
    var form = new FormData();
    form.append('fixid', input.getAttribute('data-fixid'));
    form.append('costval', input.value);
    post('/api_costinfo', form).then(function (r) { return r.json(); }).then(function (answer) {
      var saved = Array.isArray(answer.data) && answer.data[0] === '200';
      input.classList.toggle('is-valid', saved);
      input.classList.toggle('is-invalid', !saved);
      input.title = saved ? '저장했습니다.' : (answer.message || '저장하지 못했습니다.');
    }).catch(function (e) { input.classList.add('is-invalid'); console.warn(e); });
  }

  function productListPage() {
    var excelMessage = document.querySelector('[data-excel-message]');
    var open = document.querySelector('[data-open-excel]');
    if (open) open.addEventListener('click', function () {
      open.disabled = true;
      excelMessage.textContent = '엑셀 파일을 만드는 중입니다…';
      fetch('/openexcel', { credentials: 'same-origin' }).then(function (r) { return r.text(); })
        .then(function (text) { excelMessage.textContent = text; })
        .catch(function (e) { excelMessage.textContent = '엑셀 파일을 만들지 못했습니다.'; console.warn(e); })
        .finally(function () { open.disabled = false; });
    });
    var defaults = document.querySelector('[data-defaults-form]');
    if (defaults) defaults.addEventListener('submit', function (event) {
      event.preventDefault();
      var note = defaults.querySelector('[data-defaults-message]');
      post('/apt_save_defualt_value', new FormData(defaults)).then(function (r) { return r.text(); })
        .then(function (body) { note.textContent = body || '저장했습니다. 다음 수집부터 적용됩니다.'; })
        .catch(function (e) { note.textContent = '저장하지 못했습니다.'; console.warn(e); })
        .finally(function () {
          defaults.querySelectorAll('button[type=submit]').forEach(function (b) { b.disabled = false; });
        });
    });
  }

  // ---- Options and stock: the unit margins with editable costs ----
  function costMarginTable(table) {
    var message = document.querySelector('[data-cost-message]');
    function fill(rows) {
      var body = table.tBodies[0];
      body.textContent = '';
      rows.forEach(function (o) {
        var tr = body.insertRow();
        tr.insertCell().textContent = o.optname;
        tr.insertCell().textContent = o.deltype;
        var price = tr.insertCell();
        price.className = 'text-end num';
        price.textContent = o.price;
        ['prdcost', 'realshipcost', 'jetcost'].forEach(function (key) {
          var input = costInput(tr, String(o[key]).replace(/,/g, ''), function () {
            var form = new FormData();
            form.append('id', key + '_' + o.optcode);
            form.append('costval', input.value);
            post('/api_cost_change_', form).then(function (r) { return r.json(); }).then(function (answer) {
              if (Array.isArray(answer.data)) { message.textContent = '저장했습니다.'; fill(answer.data); }
              else message.textContent = answer.message || '저장하지 못했습니다.';
            }).catch(function (e) { message.textContent = '저장하지 못했습니다.'; console.warn(e); });
          });
          input.title = o[key + '_from'] === 'df' ? '기본 비용으로 계산한 값입니다.' : '입력한 비용입니다.';
        });
        ['coupang_fee', 'margin', 'margin_rate'].forEach(function (key) {
          var td = tr.insertCell();
          td.className = 'text-end num';
          td.textContent = o[key];
        });
      });
    }
    getJSON('/option_cost_margin').then(function (answer) {
      if (answer.message) message.textContent = answer.message;
      fill(Array.isArray(answer.data) ? answer.data : []);
    }).catch(function (e) { message.textContent = '표를 불러오지 못했습니다.'; console.warn(e); });
  }

  // ---- Margin calculator and forecast: forms answered with a rendered fragment ----
  function marginCalculator(form) {
    var out = document.querySelector('[data-margin-cal-result]');
    form.addEventListener('submit', function (event) {
      event.preventDefault();
      post('/cal_result', new FormData(form)).then(function (r) { return r.text(); })
        .then(function (html) { out.innerHTML = html; })
        .catch(function (e) { out.textContent = '계산하지 못했습니다.'; console.warn(e); })
        .finally(function () {
          form.querySelectorAll('button[type=submit]').forEach(function (b) { b.disabled = false; });
        });
    });
  }

  function forecast(form) {
    var out = document.querySelector('[data-predict-result]');
    var message = document.querySelector('[data-predict-message]');
    form.addEventListener('submit', function (event) {
      event.preventDefault();
      message.textContent = '예측하는 중입니다. 잠시 기다려 주세요.';
      out.textContent = '';
      post('/predict_prd_sale', new FormData(form)).then(function (r) { return r.json(); })
        .then(function (answer) {
          if (answer.status !== 'success') { message.textContent = answer.data || answer.message || '예측하지 못했습니다.'; return; }
          message.textContent = '';
          out.innerHTML = answer.data;  // rendered by the server with every value escaped
          out.querySelectorAll('canvas[data-chart]').forEach(drawChart);
        })
        .catch(function (e) { message.textContent = '예측하지 못했습니다.'; console.warn(e); })
        .finally(function () {
          form.querySelectorAll('button[type=submit]').forEach(function (b) {
            b.disabled = false;
            b.textContent = '예측';
          });
        });
    });
  }

  fixThumbs(document);
  document.querySelectorAll('img[data-thumb]').forEach(function (img) {
    img.src = thumbSource(img.getAttribute('src'));
  });
  document.querySelectorAll('table[data-dt-source]').forEach(function (table) {
    var done = sourceTable(table);
    if (table.hasAttribute('data-prdlist-table')) {
      done.then(function (dt) {
        if (!dt) return;
        table.tBodies[0].addEventListener('click', function (event) {
          if (event.target.closest('input')) return;
          var tr = event.target.closest('tr');
          var row = tr && dt.row(tr);
          if (!row || !row.data()) return;
          if (row.child.isShown()) row.child.hide();
          else row.child(optionTable(row.data().prdcode)).show();
        });
      });
    }
  });
  document.querySelectorAll('table[data-dt-static]').forEach(function (table) {
    new DataTable(table, { order: [], paging: table.tBodies[0].rows.length > 31, pageLength: 31,
                           searching: false, info: false, language: LANGUAGE });
  });
  document.querySelectorAll('canvas[data-chart]').forEach(drawChart);
  document.querySelectorAll('[data-fragment]').forEach(loadFragment);
  document.querySelectorAll('[data-cost-margin-table]').forEach(costMarginTable);
  document.querySelectorAll('[data-margin-cal-form]').forEach(marginCalculator);
  document.querySelectorAll('[data-predict-form]').forEach(forecast);
  if (document.querySelector('[data-products-page="prdlist"]')) productListPage();
})();
