// The standard output of the runtime, which tests can capture to check exact texts.
#pragma once

#include <string>

// printf to the standard output, or into the capture while one is running.
int qd_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Starts collecting qd_printf output instead of writing it; ends and returns what was collected.
void qd_beginStdoutCapture();
std::string qd_endStdoutCapture();
