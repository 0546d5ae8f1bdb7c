// A library that another probe imports; it lies beside the test programs.
extern "C" __declspec(dllexport) int ProbeDependencyAnswer()
{
    return 42;
}
