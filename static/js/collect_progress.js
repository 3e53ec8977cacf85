// The collection's loading page: starts the run behind /daily_data in the background and, while
// it works (minutes), shows which account and which item is being collected and how many steps are
// done, from the progress record the server keeps. When the run answers, the page goes where the
// run sent it (the dashboard, or the seller-account page), whose flash messages tell the result.
(function () {
  'use strict';
  var box = document.querySelector('[data-collect-progress]');
  if (!box) return;
  var url = box.getAttribute('data-collect-progress');
  var run = box.getAttribute('data-collect-run');
  var panel = box.querySelector('[data-progress-box]');
  var finished = false;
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
  function progress() {
    return fetch(url, { credentials: 'same-origin', cache: 'no-store' })
      .then(function (r) { return r.ok ? r.json() : null; });
  }
  function poll() {
    if (finished) return;
    progress().then(show).catch(function () { /* the next poll tries again */ })
      .then(function () { if (!finished) window.setTimeout(poll, 1000); });
  }
  // The run answers with a redirect; its messages wait in the session for the page it names,
  // which the record repeats (an opaque redirect does not show its address).
  function done() {
    finished = true;
    progress().then(function (p) { return p && p.next; }, function () { return null; })
      .then(function (next) { window.location.replace(next || '/dashboard'); });
  }
  fetch(run, { credentials: 'same-origin', redirect: 'manual', cache: 'no-store' })
    .then(done, done);
  window.setTimeout(poll, 500);
})();
