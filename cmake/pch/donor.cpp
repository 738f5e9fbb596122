// The precompiled headers are built from this file's target; the code is empty.
