// The ads pages: sub-pages loaded into the page (the period picker reloads them), their tables,
// charts and the actions that queue changes. Keyword texts come from the portal and from users:
// they reach the page only through textContent, form values and DataTables' text renderer, and
// they travel to the server as form fields or JSON members, never inside markup or an address.
(function () {
  'use strict';
  var root = document.querySelector('[data-ads-page]');
  if (!root) return;

  var won = window.Plumaro.won;
  var text = DataTable.render.text();
  var LANG = window.Plumaro.tableLanguage({ infoFiltered: '(전체 _MAX_개)' });
  var pendingLoads = 0;

  function markReady() {
    if (pendingLoads === 0) root.setAttribute('data-ready', '1');
  }
  function busy(promise) {
    pendingLoads += 1;
    root.removeAttribute('data-ready');
    return promise.then(function (v) { pendingLoads -= 1; markReady(); return v; },
      function (e) { pendingLoads -= 1; markReady(); throw e; });
  }

  // ---- Answers of the queue endpoints ----

  var toasts = document.querySelector('[data-ads-toast]');
  var STYLE = { queued: 'success', replaced: 'success', withdrawn: 'info', unchanged: 'secondary',
                refused: 'warning', fail: 'danger' };
  function show(answer, subject) {
    var box = document.createElement('div');
    box.className = 'alert alert-' + (STYLE[answer.answer] || 'danger') + ' shadow-sm ads-toast';
    box.setAttribute('role', 'status');
    box.setAttribute('data-answer', answer.answer || 'fail');
    if (subject) {
      var strong = document.createElement('strong');
      strong.textContent = subject + ' ';
      box.appendChild(strong);
    }
    box.appendChild(document.createTextNode(answer.message || '응답을 알 수 없습니다.'));
    toasts.appendChild(box);
    window.setTimeout(function () { box.remove(); }, 6000);
    return answer;
  }

  // Posts form fields (or a JSON body) and reads the answer; a failure of the request itself is
  // answered as a failure, never as success.
  function post(url, fields, asJSON) {
    var init = { method: 'POST', credentials: 'same-origin', headers: {} };
    if (asJSON) {
      init.headers['Content-Type'] = 'application/json';
      init.body = JSON.stringify(fields);
    } else {
      init.headers['Content-Type'] = 'application/x-www-form-urlencoded';
      init.body = new URLSearchParams(fields).toString();
    }
    return fetch(url, init).then(function (r) {
      return r.json().catch(function () {
        return { answer: 'fail', message: '요청이 거절되었습니다 (' + r.status + ').' };
      });
    }, function () {
      return { answer: 'fail', message: '프로그램에 연결하지 못했습니다.' };
    });
  }

  function getJSON(url, method) {
    return window.Plumaro.getJSON(url, { method: method || 'GET' });
  }

  // ---- Table cells ----

  function num(name) {
    return { data: name, className: 'text-end num', type: 'num-fmt',
             render: function (v, type) {
               if (v === null || v === undefined || v === '') return type === 'display' ? '-' : 0;
               if (typeof v === 'number') return type === 'display' ? won.format(v) : v;
               return text.display(String(v));
             } };
  }
  var thumbCell = window.Plumaro.thumbCell;
  var thumb = { data: 'thumb', orderable: false, render: function () { return ''; },
                createdCell: function (td, url) { thumbCell(td, url); } };
  function el(tag, className, content) {
    var e = document.createElement(tag);
    if (className) e.className = className;
    if (content !== undefined) e.textContent = content;
    return e;
  }
  function button(label, style, onClick) {
    var b = el('button', 'btn btn-sm ' + style + ' me-1 mb-1', label);
    b.type = 'button';
    b.addEventListener('click', function () {
      b.disabled = true;
      Promise.resolve(onClick(b)).then(function () { b.disabled = false; });
    });
    return b;
  }
  function bidInput(value) {
    var i = el('input', 'form-control form-control-sm d-inline-block me-1 mb-1 bid-input');
    i.type = 'number';
    i.min = '0';
    i.step = '1';
    i.style.width = '6.5rem';
    i.value = value === undefined || value === null ? '' : String(value);
    i.setAttribute('aria-label', '입찰가');
    return i;
  }
  function queueFrom(url, fields, subject, then) {
    return post(url, fields).then(function (a) {
      show(a, subject);
      if (then) then(a);
      return a;
    });
  }

  var page = root.getAttribute('data-ads-page');
  var groupcode = root.getAttribute('data-groupcode') || '';
  var campaigncode = root.getAttribute('data-campaigncode') || '';

  // Column sets and row actions per table, by its data-table name.
  var TABLES = {
    grouplist: function () {
      return { order: [[4, 'desc']], columns: [
        { data: 'groupname', render: text, createdCell: function (td, name, row) {
            td.textContent = '';
            var a = el('a', 'fw-semibold', name);
            a.href = '/group?groupcode=' + encodeURIComponent(row.groupcode) + '&page_name=group_main';
            td.appendChild(a);
          } },
        { data: 'campaign_name', render: text },
        { data: 'isactive', render: function (v) { return v === 1 ? 'On' : 'Off'; } },
        { data: 'bidtype', render: text },
        num('adscost'), num('adsorderamount'), num('roas'), num('roastarget'),
        { data: 'smarttargeting', render: text },
        num('smarttargetingpricing'), num('nonkeywordpricing')
      ] };
    },
    prd: function () {
      return { order: [[3, 'desc']], columns: [
        thumb, { data: 'prdname', render: text }, { data: 'prdcode', render: text },
        num('adscost'), num('adsorderamount'), num('adsorderamount_rate'), num('roas'), num('ctr'),
        num('cpc'), num('cvr'), num('cps')
      ] };
    },
    attention: function () {
      return { order: [[6, 'desc']], columns: [
        thumb,
        { data: 'groupname', render: function (v, t, row) {
            return text.display('[' + (row.campaignname || '') + '] ' + (v || ''));
          } },
        { data: 'keyword', render: text },
        num('impression'), num('click'), num('ctr'), num('adscost'), num('cpc'),
        { data: 'max_cpc', className: 'text-end num', render: function (v, t, row) {
            return text.display(String(row.max_cpc === null ? '-' : row.max_cpc) + ' / ' +
                                String(row.min_cpc === null ? '-' : row.min_cpc));
          } },
        { data: null, orderable: false, render: function () { return ''; },
          createdCell: function (td, _, row) { attentionActions(td, row); } }
      ] };
    },
    resultkeyword: function () {
      return { order: [[2, 'desc']], columns: [
        thumb, { data: 'keyword', render: text },
        num('adscost'), num('orderamount'), num('roas'), num('orderq'), num('impressioncnt'),
        num('clickcnt'), num('ctr'), num('cvr'),
        { data: 'cpc', className: 'text-end num', render: function (v, t, row) {
            return text.display(String(v) + ' (' + row.min_cpc + '~' + row.max_cpc + ')');
          } },
        { data: null, orderable: false, render: function () { return ''; },
          createdCell: function (td, _, row) { resultKeywordActions(td, row); } }
      ] };
    },
    searchkeyword: function () {
      return { order: [[3, 'desc']], columns: [
        { data: 'keyword', render: text },
        { data: 'cpc', className: 'text-end', orderable: false, render: function () { return ''; },
          createdCell: function (td, bid, row) {
            td.textContent = '';
            var i = bidInput(bid);
            i.setAttribute('data-bid-for', row.keyword);
            td.appendChild(i);
          } },
        num('real_cpc'), num('adscost'), num('orderamount'), num('roas'), num('orderq'),
        num('impressioncnt'), num('clickcnt'), num('ctr'), num('cvr'),
        { data: null, orderable: false, render: function () { return ''; },
          createdCell: function (td, _, row) {
            td.appendChild(button('삭제', 'btn-outline-danger', function () {
              return queueFrom('/api_search_keyword', { onoff: 'off', keyword: row.keyword, cpc: '0' },
                               row.keyword);
            }));
          } }
      ] };
    },
    blackkeyword: function () {
      return { order: [], columns: [
        { data: 'black_keyword', render: text },
        { data: null, orderable: false, render: function () { return ''; },
          createdCell: function (td, _, row) {
            td.appendChild(button('삭제', 'btn-outline-danger', function () {
              return queueFrom('/api_add_blacklist', { onoff: 'off', keyword: row.black_keyword,
                groupcode: groupcode, campaigncode: campaigncode }, row.black_keyword);
            }));
          } }
      ] };
    },
    option: function () {
      return { order: [[3, 'desc']], columns: [
        thumb,
        { data: 'prdname', render: function (v, t, row) {
            return text.display((v || row.prdcode) + ' / ' + (row.optname || ''));
          } },
        { data: 'deltype', render: text },
        num('adscost'), num('adsorderamount'), num('ads_margin'), num('roas'), num('impressioncnt'),
        num('clickcnt'), num('ctr'), num('cpc'), num('cvr'), num('adsorderq'), num('this_opt_q'),
        num('other_opt_q'), num('cps')
      ] };
    },
    changeset: function () {
      return { order: [], columns: [
        { data: 'account', render: text }, { data: 'campaignname', render: text },
        { data: 'groupname', render: text }, { data: 'settype', render: text },
        { data: 'keyword', render: text }, num('prev'), num('toward'),
        { data: 'applied', render: function () { return ''; },
          createdCell: function (td, applied, row) { changeState(td, applied, row); } },
        { data: null, orderable: false, render: function () { return ''; },
          createdCell: function (td, _, row) { dropForm(td, row); } }
      ] };
    }
  };

  // Wasted keyword: exclude it; bid on it in its manual group; or move it to the product's
  // manual group (a search keyword there, a negative keyword here) with a first bid.
  function attentionActions(td, row) {
    td.appendChild(button('제외', 'btn-outline-danger', function () {
      return queueFrom('/api_add_blacklist', { onoff: 'on', keyword: row.keyword,
        groupcode: row.groupcode, campaigncode: row.campaigncode }, row.keyword);
    }));
    if (row.bidtype === 'manual') {
      var bid = bidInput(row.manual_cpc || '');
      td.appendChild(bid);
      td.appendChild(button(row.manual_cpc ? '입찰가 변경' : '검색 키워드로 추가', 'btn-outline-primary', function () {
        if (row.manual_cpc)
          return queueFrom('/attention_keyword_cpc', { groupcode: row.groupcode, keyword: row.keyword,
            cpc: bid.value, campaigncode: row.campaigncode }, row.keyword);
        return queueFrom('/api_search_keyword_in_attention', { groupcode: row.groupcode,
          keyword: row.keyword, cpc: bid.value, onoff: 'on' }, row.keyword);
      }));
    } else if (row.another_ads) {
      var label = el('label', 'form-check-label small me-1');
      var box = el('input', 'form-check-input me-1');
      box.type = 'checkbox';
      box.checked = row.is_dup_keyword === 'true';
      box.disabled = row.is_dup_keyword === 'true';
      var moveBid = bidInput(100);
      label.appendChild(box);
      label.appendChild(document.createTextNode('수동 그룹으로 이동'));
      box.addEventListener('change', function () {
        queueFrom('/api_search_keyword_another', { isChecked: box.checked ? 'true' : 'false',
          keyword: row.keyword, groupcode: row.another_ads, black_groupcode: row.groupcode,
          cpc: moveBid.value }, row.keyword, function (a) {
          if (a.answer === 'fail' || a.answer === 'refused') box.checked = !box.checked;
        });
      });
      td.appendChild(label);
      td.appendChild(moveBid);
      td.appendChild(button('입찰가', 'btn-outline-primary', function () {
        return queueFrom('/attention_another_keyword_cpc', { groupcode: row.another_ads,
          keyword: row.keyword, cpc: moveBid.value }, row.keyword);
      }));
    }
  }

  // Result keyword: exclude it, add it as a search keyword with a bid, or change its bid.
  function resultKeywordActions(td, row) {
    if (row.is_black === 'true') {
      td.appendChild(el('span', 'badge text-bg-secondary', '제외됨'));
      return;
    }
    td.appendChild(button('제외', 'btn-outline-danger', function () {
      return queueFrom('/api_add_blacklist', { onoff: 'on', keyword: row.keyword,
        groupcode: row.groupcode, campaigncode: row.campaigncode }, row.keyword);
    }));
    var bid = bidInput(row.search_keyword === 'on' ? row.manual_cpc : 100);
    td.appendChild(bid);
    if (row.search_keyword === 'on') {
      td.appendChild(button('입찰가 변경', 'btn-outline-primary', function () {
        return queueFrom('/api_groupreport_resultkeyword_change_cpc',
                         { keyword: row.keyword, cpc: bid.value }, row.keyword);
      }));
    } else {
      td.appendChild(button('검색 키워드로 추가', 'btn-outline-primary', function () {
        return queueFrom('/api_search_keyword', { onoff: 'on', keyword: row.keyword, cpc: bid.value },
                         row.keyword);
      }));
    }
  }

  // The rows the apply run just could not make, besides the ones the store marks.
  var missed = [];
  try { missed = JSON.parse(root.getAttribute('data-missed') || '[]'); } catch (e) { missed = []; }
  function changeState(td, applied, row) {
    td.textContent = '';
    var why = null;
    missed.forEach(function (m) {
      if (m.groupcode === row.groupcode && m.settype === row.settype && m.keyword === row.keyword &&
          m.campaigncode === row.campaigncode) why = m.why || '';
    });
    if (applied || why !== null) {
      var badge = el('span', 'badge text-bg-danger', applied || '적용되지 않음');
      badge.setAttribute('data-failed', '1');
      td.appendChild(badge);
      if (why) td.appendChild(el('div', 'small text-danger', why));
      td.parentNode && td.parentNode.classList.add('table-danger');
    } else {
      td.appendChild(el('span', 'badge text-bg-light', '대기'));
    }
  }
  function dropForm(td, row) {
    var form = el('form');
    form.method = 'post';
    form.action = '/api_delete_change_list';
    [['campaigncode', row.campaigncode], ['groupcode', row.groupcode], ['settype', row.settype],
     ['keyword', row.keyword]].forEach(function (f) {
      var i = el('input');
      i.type = 'hidden';
      i.name = f[0];
      i.value = f[1] === undefined || f[1] === null ? '' : String(f[1]);
      form.appendChild(i);
    });
    var b = el('button', 'btn btn-sm btn-outline-danger', '지우기');
    b.type = 'submit';
    form.appendChild(b);
    td.appendChild(form);
  }

  function loadTable(table) {
    var name = table.getAttribute('data-table');
    var message = table.parentNode.querySelector('[data-table-message]');
    return busy(getJSON(table.getAttribute('data-source'), table.getAttribute('data-method'))
      .then(function (answer) {
        var rows = Array.isArray(answer.data) ? answer.data : [];
        if (message) {
          message.textContent = answer.message ||
            (answer.data === false ? '이 그룹에는 검색 키워드가 없습니다.' : '');
        }
        if (table._dt) {
          table._dt.clear().rows.add(rows).draw(false);
          return;
        }
        var setup = TABLES[name]();
        table._dt = new DataTable(table, {
          data: rows, columns: setup.columns, order: setup.order, pageLength: 25,
          autoWidth: false, language: LANG
        });
      })
      .catch(function (e) {
        if (message) message.textContent = '표를 불러오지 못했습니다.';
        console.warn(e);
      }));
  }

  function drawChart(canvas) {
    var data = {};
    try { data = JSON.parse(canvas.getAttribute('data-chart') || '{}'); } catch (e) { data = {}; }
    var labels = data[canvas.getAttribute('data-labels')] || [];
    var colours = ['rgba(239, 68, 68, 0.55)', 'rgba(79, 70, 229, 0.55)'];
    var sets = (canvas.getAttribute('data-bars') || '').split(',').filter(Boolean).map(function (k, i) {
      return { type: 'bar', label: k === 'adscost' ? '광고비 (원)' : '광고 매출 (원)', data: data[k] || [],
               backgroundColor: colours[i % 2], yAxisID: 'y' };
    });
    var line = canvas.getAttribute('data-line');
    if (line) sets.push({ type: 'line', label: 'ROAS (%)', data: data[line] || [], borderColor: '#059669',
                          backgroundColor: '#059669', yAxisID: 'y2', tension: 0.25 });
    new Chart(canvas, {
      data: { labels: labels, datasets: sets },
      options: {
        maintainAspectRatio: false,
        plugins: { tooltip: { callbacks: { label: function (c) {
          return c.dataset.label + ': ' + won.format(c.parsed.y);
        } } } },
        scales: {
          y: { beginAtZero: true, ticks: { callback: function (v) { return won.format(v); } } },
          y2: { beginAtZero: true, position: 'right', grid: { drawOnChartArea: false } }
        }
      }
    });
  }

  // ---- Sub-pages ----

  var fragment = root.querySelector('[data-fragment]');
  function load(query) {
    var url = fragment.getAttribute('data-fragment') + (query ? '?' + query : '');
    return busy(fetch(url, { credentials: 'same-origin' }).then(function (r) {
      if (!r.ok) throw new Error(url + ': ' + r.status);
      return r.text();
    }).then(function (html) {
      fragment.innerHTML = html;  // rendered by the server's templates, every value escaped
      init(fragment);
    }).catch(function (e) {
      fragment.textContent = '화면을 불러오지 못했습니다. 잠시 후 다시 열어 주세요.';
      console.warn(e);
    }));
  }

  function init(scope) {
    window.Plumaro.periodBars(scope, load);
    // An on/off choice offers the other state first: that is the change the seller came for.
    scope.querySelectorAll('select[data-current]').forEach(function (s) {
      s.value = s.getAttribute('data-current').toLowerCase() === 'on' ? 'off' : 'on';
    });
    scope.querySelectorAll('canvas[data-chart]').forEach(drawChart);
    scope.querySelectorAll('table[data-datatable]').forEach(function (t) {
      new DataTable(t, { order: [], pageLength: 31, lengthMenu: [10, 31, 100], autoWidth: false,
                        language: LANG });
    });
    scope.querySelectorAll('table[data-table]').forEach(loadTable);
    scope.querySelectorAll('form[data-queue]').forEach(function (form) {
      form.addEventListener('submit', function (event) {
        event.preventDefault();
        var fields = new URLSearchParams(new FormData(form));
        var b = form.querySelector('button[type=submit]');
        if (b) b.disabled = true;
        post(form.getAttribute('action'), fields).then(function (a) {
          show(a);
          if (b) b.disabled = false;
          if (form.hasAttribute('data-reload-table') && a.answer !== 'fail') {
            scope.querySelectorAll('table[data-table]').forEach(loadTable);
          }
        });
      });
    });
    var filter = scope.querySelector('form[data-attention-filter]');
    if (filter) filter.addEventListener('submit', function (event) {
      event.preventDefault();
      var q = new URLSearchParams(new FormData(filter));
      q.set('page_name', 'ads_attention_keyword');
      load(q.toString());
    });
    var rel = scope.querySelector('form[data-rel-keyword-form]');
    if (rel) rel.addEventListener('submit', function (event) {
      event.preventDefault();
      findRelated(scope, rel);
    });
    var all = scope.querySelector('[data-black-all]');
    if (all) all.addEventListener('click', function () { blackAll(scope, all); });
    var save = scope.querySelector('[data-save-cpc]');
    if (save) save.addEventListener('click', function () { saveBids(scope); });
    var cancel = scope.querySelector('[data-cancel-cpc]');
    if (cancel) cancel.addEventListener('click', function () {
      queueFrom('/api_cancel_cpc_change', { groupcode: groupcode }, null, function () {
        scope.querySelectorAll('table[data-table]').forEach(loadTable);
      });
    });
    markReady();
  }

  // Related keywords of the typed keyword: the server answers the rendered table (every value
  // escaped by its template) or the text "fail".
  function findRelated(scope, form) {
    var note = scope.querySelector('[data-rel-keyword-message]');
    var result = scope.querySelector('[data-rel-keyword-result]');
    var b = form.querySelector('button[type=submit]');
    b.disabled = true;
    note.textContent = '연관 키워드를 찾고 있습니다. 잠시만 기다려 주세요...';
    return busy(fetch('/find_rel_keyword', {
      method: 'POST', credentials: 'same-origin',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      body: new URLSearchParams(new FormData(form)).toString()
    }).then(function (r) { return r.text(); }).then(function (body) {
      var answer = null;
      try { answer = JSON.parse(body); } catch (e) { answer = null; }
      if (!answer || answer.status !== 'success') {
        note.textContent = '연관 키워드를 찾지 못했습니다. 키워드와 API 정보를 확인한 뒤 다시 시도해 주세요.';
        return;
      }
      note.textContent = '';
      result.innerHTML = answer.data;
      init(result);
    }).catch(function () {
      note.textContent = '프로그램에 연결하지 못했습니다.';
    }).then(function () { b.disabled = false; }));
  }

  // Every listed wasted keyword as a negative keyword of its group, one request each; the answer
  // counts what was queued and names what was refused.
  function blackAll(scope, b) {
    var table = scope.querySelector('table[data-table="attention"]');
    if (!table || !table._dt) return;
    var rows = table._dt.rows({ search: 'applied' }).data().toArray();
    if (!rows.length) return show({ answer: 'unchanged', message: '등록할 키워드가 없습니다.' });
    b.disabled = true;
    var done = 0, refused = [], failed = [];
    rows.reduce(function (chain, row) {
      return chain.then(function () {
        return post('/api_add_blacklist', { onoff: 'on', keyword: row.keyword, groupcode: row.groupcode,
                                            campaigncode: row.campaigncode }).then(function (a) {
          if (a.answer === 'refused') refused.push(row.keyword + ': ' + a.message);
          else if (a.answer === 'fail') failed.push(row.keyword + ': ' + a.message);
          else done += 1;
        });
      });
    }, Promise.resolve()).then(function () {
      b.disabled = false;
      var lines = done + '개를 제외 키워드로 변경 목록에 넣었습니다.';
      if (refused.length) lines += ' 거절 ' + refused.length + '개 — ' + refused.join(' / ');
      if (failed.length) lines += ' 실패 ' + failed.length + '개 — ' + failed.join(' / ');
      show({ answer: failed.length ? 'fail' : refused.length ? 'refused' : 'queued', message: lines });
    });
  }

  // The bids typed into the search-keyword table, in one request (members named by keyword).
  function saveBids(scope) {
    var body = { campaigncode: campaigncode, groupcode: groupcode };
    scope.querySelectorAll('input[data-bid-for]').forEach(function (i) {
      body[i.getAttribute('data-bid-for')] = i.value;
    });
    return post('/api_many_groupreport_cpc_change', body, true).then(function (a) { show(a); });
  }

  if (fragment) load('');
  else init(root);
})();
