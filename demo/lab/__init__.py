"""The strategy lab: a page on 127.0.0.1 that answers as the player types (server, jobs,
worker), showing the answers' parts (source) rendered for the page (sections)."""
