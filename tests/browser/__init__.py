"""A real headless browser for the page tests, driven over WebDriver."""
