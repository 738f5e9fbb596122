// The test programs' precompiled headers are built from this program's target.
int main() { return 0; }
