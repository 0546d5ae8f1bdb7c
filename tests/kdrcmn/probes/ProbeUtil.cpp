// Stands in for the utility library in load tests: it imports
// QuillonProbeDep.dll, which the loader must find beside it or not at all.
extern "C" __declspec(dllimport) int ProbeDependencyAnswer();

extern "C" __declspec(dllexport) int ProbeUtilAnswer()
{
    return ProbeDependencyAnswer();
}
