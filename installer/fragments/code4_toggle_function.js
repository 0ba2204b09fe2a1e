
function toggleVarnelOptions() {
    var strategyDropdown = document.getElementById('option_menu_strategy');
    var VarnelOptions = document.getElementById('varnel_mode_container');
    var VarnelSelect = document.getElementById('varnel_mode');
    var varnelProgContainer = document.getElementById('varnel_progression_container');
    
    strategyDropdown.addEventListener('change', function() {
        if (this.value === 'Varnel') {
            VarnelOptions.classList.remove('hidden');
            VarnelSelect.setAttribute('required', 'required');
            varnelProgContainer.classList.remove('hidden');
        } else {
            VarnelOptions.classList.add('hidden');
            VarnelSelect.removeAttribute('required');
            varnelProgContainer.classList.add('hidden');
