#pragma once

// The library's only way out for diagnostics. Its user defines it; every
// text ends in a newline.
void tav_events_parser_debug_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
