// Whole-name matching of filter subscriptions: the same answers as the
// standard library's regex_match, for names of any length on a small stack.

#include "wrappers/NamePattern.h"
#include "wrappers/UniqueHandle.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

using Tessel::NamePattern;

// Keeps printable ASCII and turns every other unit into '?', so failure messages stay readable.
std::string Narrow(const std::wstring& text)
{
    std::string narrow;
    for (wchar_t c : text) {
        narrow += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    }
    return narrow;
}

// Every name of up to three units over a small alphabet, and a few longer ones.
std::vector<std::wstring> Names()
{
    const std::wstring alphabet = L"ab1._ \n\u0100";
    std::vector<std::wstring> names = {L""};
    // Each round extends only the names added in the previous round, [first, last); with 8 units
    // that gives 1 + 8 + 64 + 512 = 585 names before the longer ones.
    for (size_t length = 1, first = 0; length <= 3; ++length) {
        const size_t last = names.size();
        for (size_t i = first; i < last; ++i) {
            for (wchar_t c : alphabet) {
                names.push_back(names[i] + c);
            }
        }
        first = last;
    }
    // Adds longer names with shared prefixes, an extra leading unit, repeats and control
    // characters.
    for (const wchar_t* name : {L"RVX.UI.ShowScreen", L"RVX.UI.ShowWaymark", L"XRVX.UI.ShowScreen", L"aaaaab",
                                L"abababab", L"ab ab", L"a\u00001", L"Ab1_x", L"\t\r\v"}) {
        names.emplace_back(name);
    }
    return names;
}

TEST(NamePattern, AnswersAsRegexMatchDoes)
{
    const wchar_t* const patterns[] = {
        LR"(RVX\.UI\..*)", L"RVX.UI.Show(Screen|Waymark)", L"", L"a", L"a*", L"a+b", L"a?b?", L"(ab)*",
        L"(?:a|b)+", L"a{2}", L"a{1,2}b", L"a{2,}", L"a*?b", L"(a*)*", L"(a|)+b", L"a||b", L".", L"...",
        L"[ab]*", L"[^a]", L"[a-b1]+", L"[-a]", L"[a-]", L"[]", L"[^]", L"[\\]a]", L"[.]", L"\\d", L"\\D\\d",
        L"\\w+", L"[\\W]", L"\\s", L"[\\S]*", L"[[:alpha:]]+", L"[[:digit:]_]*", L"^a$", L"a^", L"$", L"\\ba",
        L"a\\b", L"\\B", L"a\\Bb", L"\\x41", L"\\u0100", L"\\.", L"\\n", L"[\\n]", L"\\0.", L"a}", L"a]",
        L"((a|b)(1|\\.))*", L"(a|ab)(c|bcd)?", L"(?:a{0,2}b){2}",
    };
    const std::vector<std::wstring> names = Names();
    for (const wchar_t* pattern : patterns) {
        // std::wregex with the ECMAScript grammar is the reference that each answer is compared
        // to.
        const std::wregex standard(pattern, std::regex_constants::ECMAScript);
        const NamePattern ours(pattern);
        for (const std::wstring& name : names) {
            // ASSERT stops the test at the first mismatch, reporting the pattern and the name.
            ASSERT_EQ(std::regex_match(name, standard), ours.matches(name))
                << "pattern " << Narrow(pattern) << ", name \"" << Narrow(name) << "\"";
        }
    }
}

// Each pattern must make the constructor throw std::regex_error with the listed code; a pattern
// that constructs counts as a failure.
TEST(NamePattern, RefusesWhatItCannotMatchWithoutBacktracking)
{
    struct Case {
        std::wstring pattern;
        std::regex_constants::error_type code;
    };
    const Case cases[] = {
        {L"RVX.(", std::regex_constants::error_paren},  // refused by the standard parser first
        {L"(a)\\1", std::regex_constants::error_backref},
        {L"(?=a)a", std::regex_constants::error_complexity},
        {L"(?!b)a", std::regex_constants::error_complexity},
        {L"\\cJ", std::regex_constants::error_escape},
        {L"[[=a=]]", std::regex_constants::error_collate},
        {L"[[.a.]]", std::regex_constants::error_collate},
        {L"(a{100}){201}", std::regex_constants::error_complexity},
        {std::wstring(300, L'(') + L"a" + std::wstring(300, L')'), std::regex_constants::error_complexity},
    };
    for (const Case& c : cases) {
        try {
            NamePattern pattern(c.pattern);
            ADD_FAILURE() << Narrow(c.pattern.substr(0, 20)) << " was accepted";
        } catch (const std::regex_error& error) {
            EXPECT_EQ(c.code, error.code()) << Narrow(c.pattern.substr(0, 20));
        }
    }
}

// Shared with the worker thread, which only writes matched; the test reads it after waiting for
// the thread.
struct LongNameRun {
    const NamePattern* pattern;
    const std::wstring* name;
    bool matched;
};

// Thread entry point: runs the match on the small stack and returns 0 once it comes back.
DWORD WINAPI MatchOnThisThread(void* parameter)
{
    auto* run = static_cast<LongNameRun*>(parameter);
    run->matched = run->pattern->matches(*run->name);
    return 0;
}

// 100,000 units on a thread with a 64 KB stack: per-unit recursion could not
// get far on it.
TEST(NamePattern, LongNamesMatchOnASmallStack)
{
    // Cases include two 100,000-unit parts joined by a dot and (a*)*b on 100,000 units, which must
    // answer within the wait below.
    const std::wstring body(100000, L'a');
    struct Case {
        const wchar_t* pattern;
        std::wstring name;
        bool matches;
    };
    const Case cases[] = {
        {LR"(RVX\.UI\..*)", L"RVX.UI." + body, true},
        {LR"(RVX\.UI\..*)", body + L"RVX.UI.", false},
        {L"(a|b)*", body, true},
        {L"(a|b)*", body + L"c", false},
        {L"(?:[a-z]+\\.)*[a-z]+", body + L"." + body, true},
        {L".*x", body, false},
        {L"(a*)*b", body, false},
    };
    for (const Case& c : cases) {
        const NamePattern pattern(c.pattern);
        // matched starts opposite to the expected answer, so a run that never writes it fails the
        // check.
        LongNameRun run{&pattern, &c.name, !c.matches};
        // With STACK_SIZE_PARAM_IS_A_RESERVATION the 64 KB is the reserved stack size, not just
        // the first commit, so the match really runs within 64 KB.
        const Tessel::UniqueKernelHandle thread(::CreateThread(nullptr, 64 * 1024, &MatchOnThisThread, &run,
                                                               STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
        ASSERT_TRUE(thread.valid());
        // The 60-second wait makes a hung match fail instead of blocking the suite.
        EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(thread.get(), 60000)) << Narrow(c.pattern);
        // Starts non-zero, so a failed GetExitCodeThread cannot pass as a clean exit.
        DWORD exitCode = 1;
        ::GetExitCodeThread(thread.get(), &exitCode);
        EXPECT_EQ(0u, exitCode) << Narrow(c.pattern);
        EXPECT_EQ(c.matches, run.matched) << Narrow(c.pattern);
    }
}

}  // namespace
