// Waits that poll: a monotonic clock in milliseconds and a pause that grows, so
// a wait for another run has its bound without a timer signal.
#pragma once

long monotonic_ms();
void pause_ms(long ms);
// The pause after one of pause ms: twice as long, at most 50 ms.
long next_pause(long pause);
