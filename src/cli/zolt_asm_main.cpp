int main() { return 2; }  // skeleton
