// The keyword analysis page and the credentials form. Keywords typed by the user and figures
// from the store reach the page through textContent and the chart's data only.
(function () {
  'use strict';

  function post(url, data) {
    return fetch(url, { method: 'POST', credentials: 'same-origin', body: new URLSearchParams(data) })
      .then(function (r) { return r.text(); });
  }

  var access = document.getElementById('naver-access-form');
  if (access) {
    var note = document.querySelector('[data-access-message]');
    access.addEventListener('submit', function (e) {
      e.preventDefault();
      note.textContent = 'API 정보를 확인하고 있습니다...';
      post('/naver_api_access', new FormData(access)).then(function (answer) {
        // A refusal comes back as a message on the reloaded form.
        window.location.href = answer === 'success' ? '/keyword' : '/naver_api_access';
      }).catch(function () { note.textContent = '요청을 보내지 못했습니다.'; });
    });
    var remove = document.querySelector('[data-remove-access]');
    if (remove) remove.addEventListener('click', function () {
      post('/naver_api_remove', {}).then(function () { window.location.href = '/keyword'; });
    });
  }

  var form = document.getElementById('keyword-form');
  if (!form) return;
  var input = document.getElementById('target_keyword');
  var history = document.getElementById('keyword-history');
  var message = document.querySelector('[data-analysis-message]');

  input.addEventListener('input', function () {
    if (input.value.length < 2) return;
    fetch('/autocomplete?query=' + encodeURIComponent(input.value), { credentials: 'same-origin' })
      .then(function (r) { return r.json(); })
      .then(function (list) {
        history.textContent = '';
        list.forEach(function (k) {
          var o = document.createElement('option');
          o.value = k;
          history.appendChild(o);
        });
      }).catch(function () {});
  });

  form.addEventListener('submit', function (e) {
    e.preventDefault();
    message.textContent = '키워드를 분석하고 있습니다. 잠시만 기다려 주세요...';
    post('/keyword_analysis', new FormData(form)).then(function () {
      // Success shows the figures; a failure shows why, as a message on the same page.
      window.location.href = '/keyword_analysis';
    }).catch(function () { message.textContent = '요청을 보내지 못했습니다.'; });
  });

  var data = document.getElementById('chart-data');
  var canvas = document.getElementById('chart-forecast');
  if (!data || !canvas || !window.Chart) return;
  var chart = JSON.parse(data.getAttribute('data-chart'));
  var won = new Intl.NumberFormat('ko-KR');
  new Chart(canvas, {
    type: 'bar',
    data: {
      labels: chart.labels || [],
      datasets: [
        { label: '검색량', data: chart.result || [], backgroundColor: 'rgba(79, 70, 229, 0.55)' },
        { label: '이번 달 추정', data: chart.cal || [], backgroundColor: 'rgba(245, 158, 11, 0.6)' },
        { label: '예측', data: chart.predict || [], backgroundColor: 'rgba(16, 185, 129, 0.55)' }
      ]
    },
    options: {
      maintainAspectRatio: false,
      scales: { x: { stacked: true }, y: { beginAtZero: true, ticks: { callback: function (v) { return won.format(v); } } } }
    }
  });
})();
