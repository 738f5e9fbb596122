#pragma once

// Claims the one-byte segment of key that marks a running client. 0 when this
// call created it (this copy now holds it until it exits), -1 when another copy
// holds it or it cannot be created. A copy that died releases it with its death.
int createInstanceLock(const char *key);
