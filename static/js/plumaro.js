// Behaviour shared by the pages: the period picker, loading pages move on by themselves, forms
// show that they are working, the account switcher submits on change, modals receive the account
// they act on; and what the page groups' scripts share (window.Plumaro).
(function () {
  'use strict';

  var PLACEHOLDER = '/static/img/no_thumb.svg';

  // The period picker (templates/_partials/period_picker.html). A picker that is a form navigates:
  // a month or a year asks for that period at once. A bar reloads its sub-page in place: its
  // page hands `load`, which gets the picker's query.
  function periodForm(form) {
    form.querySelectorAll('[data-period-select]').forEach(function (select) {
      select.addEventListener('change', function () {
        if (!select.value) return;
        form.querySelector('[data-period-type]').value = select.getAttribute('data-period-select');
        form.querySelectorAll('input[type=date]').forEach(function (i) { i.disabled = true; });
        form.submit();
      });
    });
  }
  function periodBar(bar, load) {
    bar.querySelectorAll('[data-period-query]').forEach(function (b) {
      b.addEventListener('click', function () { load(b.getAttribute('data-period-query')); });
    });
    bar.querySelectorAll('[data-period-select]').forEach(function (s) {
      s.addEventListener('change', function () {
        if (!s.value) return;
        var kind = s.getAttribute('data-period-select');
        load('type=' + kind + '&' + kind + '=' + encodeURIComponent(s.value));
      });
    });
  }

  // What the page groups' scripts share: number texts, the tables' Korean texts, JSON reads and
  // product pictures.
  window.Plumaro = {
    won: new Intl.NumberFormat('ko-KR'),
    // DataTables' texts; a page adds what it words differently.
    tableLanguage: function (more) {
      return Object.assign({
        emptyTable: '데이터가 없습니다.', search: '검색', lengthMenu: '_MENU_ 개씩 보기',
        info: '_TOTAL_개 중 _START_-_END_', infoEmpty: '0개', zeroRecords: '일치하는 항목이 없습니다.',
        paginate: { previous: '이전', next: '다음' }
      }, more || {});
    },
    // The JSON answer of a same-origin request; an answer that is not 2xx is an error.
    getJSON: function (url, options) {
      return fetch(url, Object.assign({ credentials: 'same-origin' }, options || {})).then(function (r) {
        if (!r.ok) throw new Error(url + ': ' + r.status);
        return r.json();
      });
    },
    // A product picture; one that fails to load shows the placeholder.
    thumbImage: function (url) {
      var img = document.createElement('img');
      img.className = 'thumb';
      img.alt = '';
      img.loading = 'lazy';
      img.src = url || PLACEHOLDER;
      img.addEventListener('error', function () { img.src = PLACEHOLDER; }, { once: true });
      return img;
    },
    // A product picture in a table cell.
    thumbCell: function (td, url) {
      td.textContent = '';
      td.appendChild(window.Plumaro.thumbImage(url));
    },
    // The period bars inside `scope` (a sub-page just loaded), each reloading through `load`.
    periodBars: function (scope, load) {
      scope.querySelectorAll('[data-period-bar]').forEach(function (bar) { periodBar(bar, load); });
    }
  };
  document.querySelectorAll('form[data-period-form]').forEach(periodForm);

  // A loading page names the address that does the work; going there keeps this page on screen
  // until the answer arrives.
  document.querySelectorAll('[data-next]').forEach(function (el) {
    var next = el.getAttribute('data-next');
    window.setTimeout(function () { window.location.replace(next); }, 300);
  });
  document.querySelectorAll('form[data-autosubmit-form]').forEach(function (form) {
    window.setTimeout(function () { form.submit(); }, 300);
  });

  document.querySelectorAll('select[data-autosubmit]').forEach(function (select) {
    select.addEventListener('change', function () { select.form.submit(); });
  });

  // Busy state: a second click would start the same work twice.
  document.querySelectorAll('form').forEach(function (form) {
    form.addEventListener('submit', function () {
      form.querySelectorAll('button[type=submit]').forEach(function (b) {
        var busy = b.getAttribute('data-busy-text');
        window.setTimeout(function () {
          b.disabled = true;
          if (busy) b.innerHTML = '<span class="spinner-border spinner-border-sm me-2"></span>' + busy;
        }, 0);
      });
    });
  });

  document.querySelectorAll('.modal').forEach(function (modal) {
    modal.addEventListener('show.bs.modal', function (event) {
      var account = event.relatedTarget && event.relatedTarget.getAttribute('data-account');
      if (!account) return;
      modal.querySelectorAll('[data-account-field]').forEach(function (f) { f.value = account; });
      modal.querySelectorAll('[data-account-text]').forEach(function (f) { f.value = account; });
      modal.querySelectorAll('[data-account-text-plain]').forEach(function (f) { f.textContent = account; });
    });
  });
})();
