// Linked with every object of the platform layer and nothing of the system's
// modules: that this program links at all is what it checks. It is never run.
int main() { return 0; }
