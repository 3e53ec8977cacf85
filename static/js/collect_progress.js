// The collection's loading page: while the run behind /daily_data works (the page stays on screen
// until its answer arrives), shows which account and which item is being collected and how many
// steps are done, from the progress record the server keeps.
(function () {
  'use strict';
  var box = document.querySelector('[data-collect-progress]');
  if (!box) return;
  var url = box.getAttribute('data-collect-progress');
  var panel = box.querySelector('[data-progress-box]');
  function set(sel, text) {
    var el = box.querySelector(sel);
    if (el) el.textContent = text;
  }
  function show(p) {
    if (!p || !p.running || !p.account) return;
    panel.hidden = false;
    set('[data-progress-account]', p.account);
    set('[data-progress-accounts]', '(' + p.account_index + '/' + p.account_count + ')');
    set('[data-progress-count]', p.total > 0 ? p.done + ' / ' + p.total + ' 단계' : '');
    set('[data-progress-text]', p.text || '');
    var bar = box.querySelector('[data-progress-bar]');
    if (bar && p.total > 0) bar.style.width = Math.round(100 * p.done / p.total) + '%';
  }
  function poll() {
    fetch(url, { credentials: 'same-origin', cache: 'no-store' })
      .then(function (r) { return r.ok ? r.json() : null; })
      .then(show)
      .catch(function () { /* the next poll tries again */ })
      .then(function () { window.setTimeout(poll, 1000); });
  }
  window.setTimeout(poll, 500);
})();
