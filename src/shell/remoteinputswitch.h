#pragma once
#include <atomic>

// The process's remote-input switch: while false, every casting session's remote-input
// channel drops the receiver's input. True at start; the local control API writes it,
// the remote-input threads read it.
extern std::atomic<bool> gTouchAble;
