// Shows the options of the selected strategy and hides the others.

function toggleSquaresOptions() {
    var strategyDropdown = document.getElementById('option_menu_strategy');
    var squaresContainer = document.getElementById('squares-container');
    var squaresInput = document.getElementById('squares_input');

    strategyDropdown.addEventListener('change', function () {
        if (strategyDropdown.value === 'Squares') {
            squaresContainer.classList.remove('hidden');
        } else {
            squaresContainer.classList.add('hidden');
            squaresInput.value = "";
        }
    });
}

function toggleFollowYourFavNumberOptions() {
    var strategyDropdown = document.getElementById('option_menu_strategy');
    var followFavNumberContainer = document.getElementById('followYourFavNumber-container');
    var followFavNumberInput = document.getElementById('followYourFavNumber_center_input');

    strategyDropdown.addEventListener('change', function () {
        if (strategyDropdown.value === 'Follow Your Favourite Number') {
            followFavNumberContainer.classList.remove('hidden');
        } else {
            followFavNumberContainer.classList.add('hidden');
            followFavNumberInput.value = "";
        }
    });
}

function showSelectedStrategyOptions() {
    var strategyDropdown = document.getElementById('option_menu_strategy');
    if (strategyDropdown.value === 'Squares') {
        document.getElementById('squares-container').classList.remove('hidden');
    }
}

toggleSquaresOptions();
toggleFollowYourFavNumberOptions();
showSelectedStrategyOptions();
