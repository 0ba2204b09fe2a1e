
toggleVarnelOptions();
