// Start-up's filling of both service tables. It lives with the cipher operations because the
// cipher table's initializer is defined here, above the settings layer that holds the tables.
#pragma once

// Fills both tables' headers and calls their initialize functions, cipher table first.
// 0, or the first non-zero result of an initialize function.
int initializeServices();
