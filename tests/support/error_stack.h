// The calling thread's error stack as the messages the C API returns.
#pragma once

#include <string>
#include <vector>

// Takes (and clears) the calling thread's error messages, oldest first.
std::vector<std::string> error_stack_messages();
