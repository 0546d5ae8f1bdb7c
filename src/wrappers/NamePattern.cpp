/*
 * Compiles a pattern into a small instruction program and runs it over a name as a set of
 * simultaneous threads. The constructor lets std::wregex validate the pattern first. The Parser
 * then builds a Node tree and stores each character set in sets_ by index, and the Emitter
 * flattens the tree into program_, which ends with Match. matches steps through the name one unit
 * at a time: addClosure follows jumps, splits and assertions without reading, and only the Char
 * and Set instructions that accept the unit carry on. Each instruction enters a list at most once
 * per position, which bounds the work per unit.
 */
#include "wrappers/NamePattern.h"

#include <algorithm>
#include <limits>

namespace Tessel {

namespace {

using ErrorType = std::regex_constants::error_type;
// Marks a Repeat with no upper bound (*, + or {n,}); count() clamps every written count to
// kMaxInstructions + 1, so a count never reaches this value.
constexpr size_t kUnbounded = std::numeric_limits<size_t>::max();

// Every refusal during parsing goes through here as a std::regex_error carrying the given code.
[[noreturn]] void Refuse(ErrorType error)
{
    throw std::regex_error(error);
}

// Escapes that stand for one control unit: the letter, then the unit.
constexpr std::pair<wchar_t, wchar_t> kControlEscapes[] = {
    {L'f', L'\f'}, {L'n', L'\n'}, {L'r', L'\r'}, {L't', L'\t'}, {L'v', L'\v'}, {L'0', L'\0'},
};

}  // namespace

// The pattern as a tree; compiled into the program once parsed.
struct NamePattern::Node {
    // Char, Set and Assert are leaves and Repeat holds one child; Concat may hold none, as for the
    // empty pattern or the right side of "a|".
    enum class Kind { Char, Set, Assert, Concat, Alternation, Repeat };
    Kind kind = Kind::Concat;
    uint32_t value = 0;  // Char: the unit; Set: set index; Assert: the assertion
    size_t min = 0;      // Repeat
    size_t max = 0;      // Repeat; kUnbounded for no limit
    size_t height = 1;   // bounds the recursion of emitting and destroying the tree
    std::vector<std::unique_ptr<Node>> children;

    // Each group level can add up to three tree levels (Alternation, Concat, Repeat) while
    // disjunction's depth counts one, so this height check can refuse nesting that the depth check
    // alone would allow.
    void adopt(std::unique_ptr<Node> child)
    {
        height = std::max(height, child->height + 1);
        if (height > kMaxDepth) {
            Refuse(std::regex_constants::error_complexity);
        }
        children.push_back(std::move(child));
    }

    static std::unique_ptr<Node> make(Kind kind, uint32_t value = 0)
    {
        auto node = std::make_unique<Node>();
        node->kind = kind;
        node->value = value;
        return node;
    }
};

// Recursive descent over the pattern; recursion follows the nesting of groups
// and quantifiers, bounded by kMaxDepth, never the length of a name.
class NamePattern::Parser {
public:
    Parser(NamePattern& owner, const std::wstring& pattern) : owner_(owner), pattern_(pattern) {}

    // disjunction stops at a ')' it cannot close, so anything left over here is an unmatched ')',
    // refused as error_paren.
    std::unique_ptr<Node> parse()
    {
        auto root = disjunction(0);
        if (!atEnd()) {
            Refuse(std::regex_constants::error_paren);
        }
        return root;
    }

private:
    // One unit of a class, or a class escape such as \d (then isClass).
    struct ClassAtom {
        wchar_t unit = 0;
        bool isClass = false;
    };

    bool atEnd() const { return position_ >= pattern_.size(); }
    wchar_t peek(size_t ahead = 0) const
    {
        // Past the end this gives L'\0', so callers that must tell a real NUL from the end also
        // check atEnd().
        return position_ + ahead < pattern_.size() ? pattern_[position_ + ahead] : L'\0';
    }
    // position_ never passes the pattern's size, so this subtraction does not wrap.
    bool remains(size_t count) const { return pattern_.size() - position_ >= count; }
    wchar_t next()
    {
        // Running out in the middle of a construct, such as a trailing backslash or "\x4", is
        // refused as error_escape.
        if (atEnd()) {
            Refuse(std::regex_constants::error_escape);
        }
        return pattern_[position_++];
    }

    // Wraps the first alternative in an Alternation only when a '|' follows; "ab|c|" gives
    // Alternation(Concat(a,b), Concat(c), Concat()), with an empty last branch.
    std::unique_ptr<Node> disjunction(size_t depth)
    {
        // depth counts open groups only; one past kMaxDepth is refused before recursing any
        // further.
        if (depth > kMaxDepth) {
            Refuse(std::regex_constants::error_complexity);
        }
        auto first = alternative(depth);
        if (peek() != L'|' || atEnd()) {
            return first;
        }
        auto node = Node::make(Node::Kind::Alternation);
        node->adopt(std::move(first));
        while (!atEnd() && peek() == L'|') {
            ++position_;
            node->adopt(alternative(depth));
        }
        return node;
    }

    std::unique_ptr<Node> alternative(size_t depth)
    {
        auto node = Node::make(Node::Kind::Concat);
        // Leaves '|' for disjunction and ')' for the group in atom to consume.
        while (!atEnd() && peek() != L'|' && peek() != L')') {
            node->adopt(term(depth));
        }
        return node;
    }

    std::unique_ptr<Node> term(size_t depth)
    {
        const wchar_t c = peek();
        // Anchors and word boundaries return before quantifiers are read, so they are never
        // wrapped in a Repeat.
        if (c == L'^' || c == L'$') {
            ++position_;
            return Node::make(Node::Kind::Assert,
                              static_cast<uint32_t>(c == L'^' ? Assertion::LineStart : Assertion::LineEnd));
        }
        if (c == L'\\' && (peek(1) == L'b' || peek(1) == L'B')) {
            position_ += 2;
            // pattern_[position_ - 1] is the letter just skipped, b or B.
            return Node::make(Node::Kind::Assert, static_cast<uint32_t>(pattern_[position_ - 1] == L'b'
                                                                            ? Assertion::WordBoundary
                                                                            : Assertion::NotWordBoundary));
        }
        auto node = atom(depth);
        size_t min = 0;
        size_t max = 0;
        // Each quantifier found wraps the node built so far, so the last quantifier is the
        // outermost Repeat.
        while (quantifier(min, max)) {
            auto repeat = Node::make(Node::Kind::Repeat);
            repeat->min = min;
            repeat->max = max;
            repeat->adopt(std::move(node));
            node = std::move(repeat);
        }
        return node;
    }

    std::unique_ptr<Node> atom(size_t depth)
    {
        const wchar_t c = next();
        switch (c) {
        // '.' becomes a negated set holding only line feed and carriage return, so it accepts
        // every other unit.
        case L'.': {
            CharSet dot;
            dot.negated = true;
            dot.ranges = {{L'\n', L'\n'}, {L'\r', L'\r'}};
            return setNode(std::move(dot));
        }
        case L'(': {
            // "(?:" opens a plain group; "(?=" and "(?!" are lookaheads and are refused, and any
            // other "(?" form is refused as error_paren.
            if (peek() == L'?') {
                if (peek(1) == L'=' || peek(1) == L'!') {
                    Refuse(std::regex_constants::error_complexity);  // lookahead
                }
                if (peek(1) != L':') {
                    Refuse(std::regex_constants::error_paren);
                }
                position_ += 2;
            }
            // A group adds no node of its own: its disjunction is returned directly, one depth
            // level deeper.
            auto group = disjunction(depth + 1);
            if (atEnd() || next() != L')') {
                Refuse(std::regex_constants::error_paren);
            }
            return group;
        }
        case L'[':
            return bracket();
        case L'\\':
            return escape();
        // A quantifier or brace in atom position has nothing before it to repeat.
        case L'*':
        case L'+':
        case L'?':
            Refuse(std::regex_constants::error_badrepeat);
        case L'{':
            Refuse(std::regex_constants::error_badbrace);
        default:
            // Any other unit matches itself.
            return Node::make(Node::Kind::Char, c);
        }
    }

    // A decimal count, held below kMaxInstructions + 1 (more cannot compile).
    size_t count()
    {
        if (atEnd() || peek() < L'0' || peek() > L'9') {
            Refuse(std::regex_constants::error_badbrace);
        }
        size_t value = 0;
        while (!atEnd() && peek() >= L'0' && peek() <= L'9') {
            // Clamping keeps value * 10 far from overflow: "{99999}" reads as 20001.
            value = std::min<size_t>(value * 10 + (next() - L'0'), kMaxInstructions + 1);
        }
        return value;
    }

    // Fills min and max and consumes the quantifier; {2,5} gives 2 and 5, {2,} gives 2 and
    // kUnbounded, and ? gives 0 and 1.
    bool quantifier(size_t& min, size_t& max)
    {
        if (atEnd()) {
            return false;
        }
        switch (peek()) {
        case L'*':
            min = 0;
            max = kUnbounded;
            break;
        case L'+':
            min = 1;
            max = kUnbounded;
            break;
        case L'?':
            min = 0;
            max = 1;
            break;
        case L'{':
            ++position_;
            min = count();
            max = min;
            if (peek() == L',') {
                ++position_;
                max = peek() == L'}' ? kUnbounded : count();
            }
            // A brace left open, or a pair such as {3,1} with max below min, is refused.
            if (atEnd() || peek() != L'}' || max < min) {
                Refuse(std::regex_constants::error_badbrace);
            }
            break;
        default:
            return false;
        }
        // Steps over the quantifier's last character: the symbol itself or the closing '}'.
        ++position_;
        if (!atEnd() && peek() == L'?') {
            ++position_;  // lazy: the same language for a whole-name match
        }
        return true;
    }

    std::unique_ptr<Node> setNode(CharSet set)
    {
        // The node keeps only the index, so sets_ can grow and move while parsing goes on.
        owner_.sets_.push_back(std::move(set));
        return Node::make(Node::Kind::Set, static_cast<uint32_t>(owner_.sets_.size() - 1));
    }

    // After a backslash, outside a bracket.
    std::unique_ptr<Node> escape()
    {
        CharSet set;
        const ClassAtom atom = escapedAtom(set, false);
        if (atom.isClass) {
            return setNode(std::move(set));
        }
        return Node::make(Node::Kind::Char, atom.unit);
    }

    // After a backslash. A class escape (\d \D \s \S \w \W) is added to set.
    ClassAtom escapedAtom(CharSet& set, bool inBracket)
    {
        // Control escapes are tried first, so \0 gives NUL and never reaches the back-reference
        // check below.
        const wchar_t c = next();
        for (const auto& control : kControlEscapes) {
            if (control.first == c) {
                return {control.second};
            }
        }
        switch (c) {
        case L'b':
            // Outside a bracket term has already turned \b into an assertion; inside one it means
            // backspace.
            if (!inBracket) {
                Refuse(std::regex_constants::error_escape);
            }
            return {L'\b'};
        case L'x':
        case L'u': {
            const size_t digits = c == L'x' ? 2 : 4;
            unsigned value = 0;
            for (size_t i = 0; i < digits; ++i) {
                // The traits give -1 for a unit that is not a base-16 digit.
                const int digit = owner_.traits_.value(next(), 16);
                if (digit < 0) {
                    Refuse(std::regex_constants::error_escape);
                }
                value = value * 16 + static_cast<unsigned>(digit);
            }
            return {static_cast<wchar_t>(value)};
        }
        case L'c':
        case L'B':
            Refuse(std::regex_constants::error_escape);
        case L'd':
        case L'D':
        case L's':
        case L'S':
        case L'w':
        case L'W': {
            // Setting bit 0x20 maps D, S and W to d, s and w and leaves the lowercase letters
            // unchanged. A letter that was already lowercase goes to classes and an uppercase one
            // to negatedClasses, so \D looks up "d" and is stored as a negated class.
            const wchar_t lower = static_cast<wchar_t>(c | 0x20);
            const auto charClass = owner_.traits_.lookup_classname(&lower, &lower + 1);
            (c == lower ? set.classes : set.negatedClasses).push_back(charClass);
            return {0, true};
        }
        default:
            // \1 to \9 are back-references and are refused; any other escaped unit stands for
            // itself, so \. is a literal dot.
            if (c >= L'1' && c <= L'9') {
                Refuse(std::regex_constants::error_backref);
            }
            return {c};
        }
    }

    // One unit or class escape inside a bracket.
    ClassAtom classAtom(CharSet& set)
    {
        const wchar_t c = next();
        if (c == L'\\') {
            return escapedAtom(set, true);
        }
        // "[:name:]" is a named class; "[=x=]" and "[.x.]" are found too, but are refused with
        // error_collate.
        if (c == L'[' && (peek() == L':' || peek() == L'=' || peek() == L'.')) {
            const wchar_t kind = next();
            const size_t start = position_;
            // The closer is the kind's character followed by ']', such as ":]" for "[[:digit:]]",
            // so the name runs from start up to end.
            const size_t end = pattern_.find(std::wstring{kind, L']'}, start);
            if (end == std::wstring::npos) {
                Refuse(std::regex_constants::error_brack);
            }
            if (kind != L':') {
                Refuse(std::regex_constants::error_collate);
            }
            const auto charClass =
                owner_.traits_.lookup_classname(pattern_.data() + start, pattern_.data() + end);
            // An unknown name looks up as the empty class type.
            if (charClass == std::regex_traits<wchar_t>::char_class_type()) {
                Refuse(std::regex_constants::error_ctype);
            }
            set.classes.push_back(charClass);
            // Skips the name and its two-unit closer.
            position_ = end + 2;
            return {0, true};
        }
        return {c};
    }

    std::unique_ptr<Node> bracket()
    {
        CharSet set;
        // A leading '^' negates the whole set, class escapes included.
        if (peek() == L'^' && !atEnd()) {
            set.negated = true;
            ++position_;
        }
        for (;;) {
            if (atEnd()) {
                Refuse(std::regex_constants::error_brack);
            }
            // A ']' right after '[' or "[^" closes the set, which leaves it empty.
            if (peek() == L']') {
                ++position_;
                break;
            }
            const ClassAtom low = classAtom(set);
            // '-' starts a range only when a unit other than ']' follows it, so in "[a-]" the '-'
            // is a literal and "[a-z]" is one range.
            const bool range = peek() == L'-' && remains(2) && peek(1) != L']';
            if (!range) {
                if (!low.isClass) {
                    // A single unit is stored as a range of one; a class escape has already been
                    // added to set by classAtom.
                    set.ranges.emplace_back(low.unit, low.unit);
                }
                continue;
            }
            ++position_;
            const ClassAtom high = classAtom(set);
            // A class at either end, as in "[\d-z]", or a reversed range such as "[z-a]" is
            // refused.
            if (low.isClass || high.isClass || high.unit < low.unit) {
                Refuse(std::regex_constants::error_range);
            }
            set.ranges.emplace_back(low.unit, high.unit);
        }
        return setNode(std::move(set));
    }

    NamePattern& owner_;
    const std::wstring& pattern_;
    size_t position_ = 0;
};

// The lists of a running match: the instructions waiting for the next unit.
struct NamePattern::Run {
    // current holds the instructions that read the unit at the present position; next holds those
    // that wait for the following unit.
    std::vector<uint32_t> current;
    std::vector<uint32_t> next;
    std::vector<size_t> stamps;  // generation in which each instruction was last added
    // addClosure's explicit stack.
    std::vector<uint32_t> pending;
    // Starts at 1 so that stamps filled with 0 mark no instruction as added.
    size_t generation = 1;
};

namespace {

// Emits the program of a tree; recursion follows the tree's depth, which the
// parser bounded. The work is bounded by the standard parser's state limit:
// it makes at least one state for every copy of a repeated group, even an
// empty one.
template <typename Node, typename Instruction, typename Op>
class Emitter {
public:
    explicit Emitter(std::vector<Instruction>& program) : program_(program) {}

    void emit(const Node& node)
    {
        switch (node.kind) {
        case Node::Kind::Char:
            push({Op::Char, node.value, 0});
            break;
        case Node::Kind::Set:
            push({Op::Set, node.value, 0});
            break;
        case Node::Kind::Assert:
            push({Op::Assert, node.value, 0});
            break;
        case Node::Kind::Concat:
            for (const auto& child : node.children) {
                emit(*child);
            }
            break;
        case Node::Kind::Alternation:
            emitAlternation(node);
            break;
        case Node::Kind::Repeat:
            emitRepeat(node);
            break;
        }
    }

private:
    // The index the next pushed instruction will get.
    uint32_t here() const { return static_cast<uint32_t>(program_.size()); }

    uint32_t push(Instruction instruction)
    {
        // The limit is checked before each emitted instruction and thrown as error_complexity.
        if (program_.size() >= NamePattern::kMaxInstructions) {
            throw std::regex_error(std::regex_constants::error_complexity);
        }
        program_.push_back(instruction);
        return here() - 1;
    }

    // For "a|b" this emits 0 Split 1,3; 1 Char a; 2 Jump 4; 3 Char b, and then patches the Jump to
    // 4, just after the last branch. Each Split's x is the branch right after it.
    void emitAlternation(const Node& node)
    {
        std::vector<uint32_t> jumps;
        for (size_t i = 0; i + 1 < node.children.size(); ++i) {
            const uint32_t split = push({Op::Split, here() + 1, 0});
            emit(*node.children[i]);
            jumps.push_back(push({Op::Jump, 0, 0}));
            // Patched once the branch and its Jump are in place, so y points to the next branch:
            // its Split, or the last branch itself.
            program_[split].y = here();
        }
        emit(*node.children.back());
        for (uint32_t jump : jumps) {
            program_[jump].x = here();
        }
    }

    // Emits min copies of the body. With no upper bound it then adds a loop (a Split into the body
    // or past it, and a Jump back to the Split). Otherwise it adds max - min optional copies, each
    // behind a Split whose y goes to the end. a{1,3} gives 0 Char a; 1 Split 2,5; 2 Char a; 3
    // Split 4,5; 4 Char a, with 5 next.
    void emitRepeat(const Node& node)
    {
        const Node& body = *node.children.front();
        for (size_t i = 0; i < node.min; ++i) {
            emit(body);
        }
        if (node.max == kUnbounded) {
            // With an empty body the Split and the Jump form a cycle that reads nothing;
            // addClosure's stamps stop it after one pass.
            const uint32_t split = push({Op::Split, here() + 1, 0});
            emit(body);
            push({Op::Jump, split, 0});
            program_[split].y = here();
            return;
        }
        std::vector<uint32_t> splits;
        for (size_t i = node.min; i < node.max; ++i) {
            splits.push_back(push({Op::Split, here() + 1, 0}));
            emit(body);
        }
        for (uint32_t split : splits) {
            program_[split].y = here();
        }
    }

    std::vector<Instruction>& program_;
};

}  // namespace

NamePattern::NamePattern(const std::wstring& pattern)
{
    // The standard parser decides which patterns are valid, and how they fail.
    std::wregex(pattern, std::regex_constants::ECMAScript);
    // The word class for \b and \B is looked up once, in the same way as \w.
    const wchar_t word = L'w';
    wordClass_ = traits_.lookup_classname(&word, &word + 1);
    // The tree is needed only for emitting and is destroyed when the constructor ends; sets_
    // stays, indexed by the program's Set instructions.
    const auto root = Parser(*this, pattern).parse();
    Emitter<Node, Instruction, Op>(program_).emit(*root);
    // Match comes last, so control reaches it only after the whole pattern has been passed.
    program_.push_back({Op::Match, 0, 0});
}

// A unit is a member when it lies in a range, has one of the classes, or lacks one of the negated
// classes; the set's negation then flips that. For [^\d] and '5', member is true and negated is
// true, so the answer is false.
bool NamePattern::contains(const CharSet& set, wchar_t c) const
{
    const bool inRanges = std::any_of(set.ranges.begin(), set.ranges.end(),
                                      [c](const auto& range) { return range.first <= c && c <= range.second; });
    const bool member =
        inRanges ||
        std::any_of(set.classes.begin(), set.classes.end(),
                    [&](const auto& charClass) { return traits_.isctype(c, charClass); }) ||
        std::any_of(set.negatedClasses.begin(), set.negatedClasses.end(),
                    [&](const auto& charClass) { return !traits_.isctype(c, charClass); });
    return member != set.negated;
}

bool NamePattern::isWord(wchar_t c) const
{
    return traits_.isctype(c, wordClass_);
}

bool NamePattern::holds(Assertion assertion, const std::wstring& name, size_t position) const
{
    switch (assertion) {
    case Assertion::LineStart:
        // ^ and $ test only the ends of the name, never a line break inside it.
        return position == 0;
    case Assertion::LineEnd:
        return position == name.size();
    case Assertion::WordBoundary:
    case Assertion::NotWordBoundary: {
        // Outside the name counts as a non-word unit: at position 0 of "ab", left is false and
        // right is true, so \b holds and \B fails.
        const bool left = position > 0 && isWord(name[position - 1]);
        const bool right = position < name.size() && isWord(name[position]);
        return (left != right) == (assertion == Assertion::WordBoundary);
    }
    }
    return false;
}

void NamePattern::addClosure(Run& run, uint32_t pc, const std::wstring& name, size_t position) const
{
    run.pending.push_back(pc);
    while (!run.pending.empty()) {
        const uint32_t at = run.pending.back();
        run.pending.pop_back();
        // Each instruction is taken at most once per generation, which ends cycles through empty
        // loops and keeps next free of duplicates.
        if (run.stamps[at] == run.generation) {
            continue;
        }
        run.stamps[at] = run.generation;
        const Instruction& instruction = program_[at];
        switch (instruction.op) {
        case Op::Jump:
            run.pending.push_back(instruction.x);
            break;
        case Op::Split:
            run.pending.push_back(instruction.y);
            // x is pushed last so it is popped first; the order changes only the order of the
            // list, not the answer.
            run.pending.push_back(instruction.x);
            break;
        case Op::Assert:
            // The assertion is tested at the boundary where this closure is being built, and
            // control goes on only if it holds.
            if (holds(static_cast<Assertion>(instruction.x), name, position)) {
                run.pending.push_back(at + 1);
            }
            break;
        default:
            // Char, Set and Match wait here for the next unit or the end of the name.
            run.next.push_back(at);
            break;
        }
    }
}

bool NamePattern::matches(const std::wstring& name) const
{
    Run run;
    // All zeros, below generation 1, so no instruction counts as added yet.
    run.stamps.assign(program_.size(), 0);
    // The start closure is taken at position 0, so ^ and a leading \b are checked there.
    addClosure(run, 0, name, 0);
    // The loop ends early once no thread is left, because the name can no longer match.
    for (size_t position = 0; position < name.size() && !run.next.empty(); ++position) {
        run.current.swap(run.next);
        run.next.clear();
        // A new generation clears every stamp without touching the vector.
        ++run.generation;
        const wchar_t c = name[position];
        for (uint32_t pc : run.current) {
            const Instruction& instruction = program_[pc];
            if ((instruction.op == Op::Char && instruction.x == static_cast<uint32_t>(c)) ||
                (instruction.op == Op::Set && contains(sets_[instruction.x], c))) {
                // The successor's closure is built at position + 1, the boundary after the unit
                // just read.
                addClosure(run, pc + 1, name, position + 1);
            }
        }
    }
    // Only a Match reached after the last unit counts, so the whole name must be read; an empty
    // name matches when the start closure already reaches Match.
    return std::any_of(run.next.begin(), run.next.end(), [&](uint32_t pc) { return program_[pc].op == Op::Match; });
}

}  // namespace Tessel
