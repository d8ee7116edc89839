// Builds the precompiled header a family of test programs shares; never run.
int main() {
    return 0;
}
