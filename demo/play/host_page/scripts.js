// A small stand-in for the host's page script: the start-up listener and the
// show-and-hide functions of the host's own strategies.
document.addEventListener('DOMContentLoaded', function() {
  toggleBrendleOptions();
  toggleQuillornOptions();
  showSavedForm();
});

function toggleBrendleOptions() {
    var strategyDropdown = document.getElementById('option_menu_strategy');
    var brendleContainer = document.getElementById('brendle_options_container');

    strategyDropdown.addEventListener('change', function() {
        if (this.value === 'Brendle') {
            brendleContainer.classList.remove('hidden');
        } else {
            brendleContainer.classList.add('hidden');
        }
    });
}

function toggleQuillornOptions() {
    var strategyDropdown = document.getElementById('option_menu_strategy');
    var quillornContainer = document.getElementById('quillorn_center_container');
    var quillornInput = document.getElementById('quillorn_center_input');

    strategyDropdown.addEventListener('change', function() {
        if (this.value === 'Quillorn') {
            quillornContainer.classList.remove('hidden');
            quillornInput.setAttribute('required', 'required');
        } else {
            quillornContainer.classList.add('hidden');
            quillornInput.removeAttribute('required');
            quillornInput.value = "";
        }
    });
}

// The host saves the form as one JSON object; this page shows what it would save.
function showSavedForm() {
    var form = document.getElementById('settings_form');
    form.addEventListener('submit', function(event) {
        event.preventDefault();
        var data = {};
        new FormData(form).forEach(function(value, key) {
            data[key] = value;
        });
        document.getElementById('form_output').textContent = JSON.stringify(data);
    });
}
