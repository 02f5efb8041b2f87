// A program that wine cannot start: it needs a library that is not where the
// loader looks. tools/wine-run must report it as not started.
int MissingLibraryFunction();

int main() {
    return MissingLibraryFunction();
}
