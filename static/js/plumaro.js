// Behaviour shared by the pages: loading pages move on by themselves, forms show that they are
// working, the account switcher submits on change, modals receive the account they act on.
(function () {
  'use strict';

  // A product picture in a table cell; a picture that fails to load shows the placeholder.
  window.Plumaro = {
    thumbCell: function (td, url) {
      td.textContent = '';
      var img = document.createElement('img');
      img.className = 'thumb';
      img.alt = '';
      img.loading = 'lazy';
      img.src = url || '/static/img/no_thumb.svg';
      img.addEventListener('error', function () { img.src = '/static/img/no_thumb.svg'; }, { once: true });
      td.appendChild(img);
    }
  };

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
