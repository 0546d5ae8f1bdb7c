#pragma once

#include <cstdint>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace Tessel {

// A regular expression (ECMAScript grammar) matched against a whole name
// without backtracking: time grows with the name's length times the pattern's
// size, and the stack used does not grow with the name at all, so a name of
// any length is safe on any thread.
//
// The pattern is first compiled by std::wregex, so exactly the patterns it
// refuses are refused, with its error codes. Character classes (\d \s \w,
// [[:name:]], \b) follow std::regex_traits<wchar_t> under the global locale,
// as std::wregex does. Beyond what std::wregex refuses, these are refused with
// std::regex_error: back-references and lookaheads (error_backref,
// error_complexity), \c escapes (error_escape), [[=x=]] and [[.x.]]
// (error_collate), and a pattern whose program would exceed kMaxInstructions
// or nest deeper than kMaxDepth (error_complexity).
class NamePattern {
public:
    static constexpr size_t kMaxInstructions = 20000;
    static constexpr size_t kMaxDepth = 200;

    // Throws std::regex_error as described above.
    explicit NamePattern(const std::wstring& pattern);

    // True when the whole name matches, as std::regex_match would answer.
    bool matches(const std::wstring& name) const;

private:
    struct CharSet {
        bool negated = false;
        std::vector<std::pair<wchar_t, wchar_t>> ranges;
        std::vector<std::regex_traits<wchar_t>::char_class_type> classes;
        std::vector<std::regex_traits<wchar_t>::char_class_type> negatedClasses;
    };
    enum class Op : uint8_t { Char, Set, Split, Jump, Assert, Match };
    enum class Assertion : uint32_t { LineStart, LineEnd, WordBoundary, NotWordBoundary };
    struct Instruction {
        Op op;
        uint32_t x;  // Char: the unit; Set: set index; Split, Jump: target; Assert: the assertion
        uint32_t y;  // Split: second target
    };
    class Parser;
    struct Node;

    bool contains(const CharSet& set, wchar_t c) const;
    bool isWord(wchar_t c) const;
    bool holds(Assertion assertion, const std::wstring& name, size_t position) const;
    struct Run;
    // Adds pc and every instruction reachable from it without reading a unit
    // to the run's next list; an explicit stack, no recursion.
    void addClosure(Run& run, uint32_t pc, const std::wstring& name, size_t position) const;

    std::regex_traits<wchar_t> traits_;
    std::regex_traits<wchar_t>::char_class_type wordClass_{};
    std::vector<CharSet> sets_;
    std::vector<Instruction> program_;
};

}  // namespace Tessel
