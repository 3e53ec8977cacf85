// The default-cost form and the partner programme's join and withdrawal forms: each posts to its
// endpoint and says in words what the answer was.
(function () {
  'use strict';

  function send(url, body, json) {
    var init = { method: 'POST', credentials: 'same-origin' };
    if (json) {
      init.headers = { 'Content-Type': 'application/json' };
      init.body = JSON.stringify(body);
    } else {
      init.body = new URLSearchParams(body);
    }
    return fetch(url, init).then(function (r) { return r.text(); });
  }

  function wire(formId, noteSelector, submit) {
    var form = document.getElementById(formId);
    if (!form) return;
    var note = document.querySelector(noteSelector);
    form.addEventListener('submit', function (e) {
      e.preventDefault();
      submit(form).then(function (text) { note.textContent = text; })
        .catch(function () { note.textContent = '요청을 보내지 못했습니다.'; });
    });
  }

  wire('default-form', '[data-default-message]', function (form) {
    return send('/default_setting', new FormData(form)).then(function (answer) {
      return answer === 'success' ? '저장했습니다.' : '저장하지 못했습니다. 숫자를 확인해 주세요.';
    });
  });

  wire('join-form', '[data-join-message]', function (form) {
    var body = {};
    new FormData(form).forEach(function (v, k) { body[k] = v; });
    return send('/join_partner', body, true).then(function (answer) {
      if (answer === 'success') { window.location.reload(); return '신청했습니다.'; }
      return '신청하지 못했습니다. 추천 코드와 계좌 정보를 확인해 주세요.';
    });
  });

  wire('withdraw-form', '[data-withdraw-message]', function (form) {
    return send('/request_withdraw', new FormData(form)).then(function (answer) {
      if (answer === 'success') return '출금을 신청했습니다.';
      if (answer === 'input_bill_no') return '세금계산서 번호를 입력해 주세요.';
      return '출금을 신청하지 못했습니다.';
    });
  });
})();
