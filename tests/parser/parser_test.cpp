// Tests of the parser: the grammar, its error messages, line ends and nesting limits.
#include "parser/parser.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/stream_chars.h"

namespace {

using testing_support::getChar;

// A structural description built only from the public accessors, so that kinds printTo writes
// alike (an identifier "5" and the number 5, say) stay apart.
std::string dump(const Obj* value) {
    // readValue hands back a null pointer at the end of the input, so input without a value dumps
    // as "null" rather than crashing here.
    if (!value) {
        return "null";
    }
    std::string type = value->typeName();
    if (type == "bool") {
        return value->asBool() ? "#t" : "#f";
    }
    if (type == "scalar") {
        // Default stream formatting drops a trailing ".0", which is why the input -3.5e1 is
        // expected as "-35". It also rounds to six significant digits, so numbers differing beyond
        // that would look equal.
        std::ostringstream out;
        out << value->asScalar();
        return out.str();
    }
    if (type == "string") {
        // The quotes keep the string "x" apart from the identifier x, which dumps as id:x. Quotes
        // inside the string are not escaped.
        return "\"" + value->asString() + "\"";
    }
    if (type == "id") {
        return "id:" + value->asId();
    }
    if (type == "tuple") {
        std::string text = "(";
        for (const auto& element : value->asTuple()) {
            // The text starts as the bare "(", so its size exceeds 1 only once an element has been
            // written. For (1, 2) it grows from "(" to "(1" and then to "(1,2".
            text += (text.size() > 1 ? "," : "") + dump(element.get());
        }
        return text + ")";
    }
    if (type == "dict") {
        std::string text = "{";
        // Entries come out in the map's own order, not in input order. The expected texts rely on
        // this: zeta, alpha, Beta must dump as Beta, alpha, zeta, capitals first.
        for (const auto& [key, entry] : value->asDict()) {
            text += (text.size() > 1 ? ";" : "") + key + "=" + dump(entry.get());
        }
        return text + "}";
    }
    if (type == "named") {
        return "named:" + value->nameText() + "[" + dump(value->childValue()) + "]";
    }
    // A kind not handled above shows up as a question mark and its type name, so the comparison
    // fails with a readable text.
    return "?" + type;
}

// Every value of the input, read until readValue reports the end.
std::vector<std::string> dumpAll(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> values;
    // A ParseError is not caught here, so it fails the calling test instead of returning a
    // shortened list.
    while (std::unique_ptr<Obj> value = readValue(in)) {
        values.push_back(dump(value.get()));
    }
    return values;
}

// Writes each value as one line of type name and printTo text. The type name is needed because
// printTo alone can write two kinds alike.
std::string printedAll(const std::string& text) {
    std::istringstream in(text);
    std::ostringstream out;
    while (std::unique_ptr<Obj> value = readValue(in)) {
        out << value->typeName() << ' ';
        value->printTo(out);
        out << '\n';
    }
    return out.str();
}

// Drains the stream, so it must come after the value under test has been read. The character is
// held in an int to keep EOF distinct from every real character.
std::string rest(std::istream& in) {
    std::string text;
    for (int c = getChar(in); c != EOF; c = getChar(in)) {
        text.push_back(static_cast<char>(c));
    }
    return text;
}

// Reads on past good values until one fails, so an error late in the input is found too. Other
// exception types pass through to the test framework. Input that parses gives "no error", which
// makes a missing failure visible as a mismatch.
std::string errorOf(const std::string& text) {
    std::istringstream in(text);
    try {
        // The body is empty because each value is dropped at once; only the exception matters.
        while (readValue(in)) {
        }
    } catch (const ParseError& e) {
        return e.getMessage();
    }
    return "no error";
}

// The count must not be negative, since the multiplication below converts it to an unsigned size.
// Zero gives an empty string, which the nesting generators use at depth 1.
std::string repeated(const std::string& part, int count) {
    std::string text;
    text.reserve(part.size() * count);
    for (int i = 0; i < count; ++i) {
        text += part;
    }
    return text;
}

// Reads a single value and then the remainder, which pins down how far the reader may advance. In
// "foo ," the space is skipped in search of a following value, but the comma stays unread, so the
// remainder is ",". After "true { }" the space is still there, because a boolean takes no child.
TEST(ReadValueTest, FirstValueAndWhatIsLeft) {
    struct Case {
        const char* name;
        const char* input;
        const char* value;
        // Exact unread text, leading spaces included.
        const char* rest;
    };
    const Case cases[] = {
        {"true", "true", "#t", ""},
        {"false", "false", "#f", ""},
        {"capitalised boolean is an identifier", "True", "id:True", ""},
        {"boolean ends the value at once", "true { }", "#t", " { }"},
        {"word at the end", "  sphere  ", "id:sphere", ""},
        {"word before a closing parenthesis", "foo)", "id:foo", ")"},
        {"word before a comma", "foo ,", "id:foo", ","},
        {"word before a semicolon", "foo\n;", "id:foo", ";"},
        {"word before a closing brace", "foo}", "id:foo", "}"},
        {"word names the following value", "foo bar", "named:foo[id:bar]", ""},
        {"named values nest to the right", "a b c", "named:a[named:b[id:c]]", ""},
        {"child on the next line", "box\n{ size = 2 }", "named:box[{size=2}]", ""},
        {"child after a comment", "box /* c */ (1)", "named:box[(1)]", ""},
        {"equals after a word starts a word", "foo = 1", "named:foo[named:=[1]]", ""},
        {"a lone slash leaves the space to the next word", "a / b", "named:a[id: b]", ""},
        {"number names nothing", "x 1 2", "named:x[1]", " 2"},
        {"leading point makes an identifier", ".5", "id:.5", ""},
        {"negative fraction", "-.5", "-0.5", ""},
        {"number with exponent", "-3.5e1", "-35", ""},
        {"number stops at a comma", "1,2", "1", ",2"},
        {"string", "\"a b\"", "\"a b\"", ""},
        {"string then a word", "\"a\"b", "\"a\"", "b"},
        {"one-element tuple", "(1)", "(1)", ""},
        {"spaces inside a tuple", "(1 , 2)", "(1,2)", ""},
        {"tuple of words", "( a , b )", "(id:a,id:b)", ""},
        {"nested tuple", "((1), (2, 3))", "((1),(2,3))", ""},
        {"comments inside a tuple", "( /* c */ 1 // x\n , 2 )", "(1,2)", ""},
        {"tuple ending with a named value", "(1, 2, 3, sphere { material = m; })",
         "(1,2,3,named:sphere[{material=id:m}])", ""},
        {"empty dictionary", "{}", "{}", ""},
        {"empty dictionary with space", "{ }", "{}", ""},
        {"dictionary without spaces", "{a=1;b=(1,2)}", "{a=1;b=(1,2)}", ""},
        {"dictionary with spaces and final semicolon", "{ a = 1 ; b = ( 1 , 2 ) ; }",
         "{a=1;b=(1,2)}", ""},
        {"dictionary sorted by key", "{ zeta = 1; alpha = 2; Beta = 3 }", "{Beta=3;alpha=2;zeta=1}",
         ""},
        {"repeated key keeps the later value", "{ a = 1; a = 2 }", "{a=2}", ""},
        {"keys are words", "{ 1x = 2; -y = 3; \"q\" = 4; a.b = 5 }", "{\"q\"=4;-y=3;1x=2;a.b=5}",
         ""},
        {"dictionary values of every kind",
         "{ b = true; n = -1; s = \"t\"; i = m; t = (1); d = {}; w = k 2 }",
         "{b=#t;d={};i=id:m;n=-1;s=\"t\";t=(1);w=named:k[2]}", ""},
        {"directive", "translate (1, 2, 3, box { material = { diffuse = (1, 0, 0) } })",
         "named:translate[(1,2,3,named:box[{material={diffuse=(1,0,0)}}])]", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::istringstream in(c.input);
        std::unique_ptr<Obj> value = readValue(in);
        EXPECT_EQ(dump(value.get()), c.value);
        EXPECT_EQ(rest(in), c.rest);
    }
}

// A word takes the next value as its child, while a dictionary takes none. So "camera sphere { r =
// 1 } box {}" gives two values, split after the first closing brace. A semicolon between
// directives is read as a word too and names what follows it.
TEST(ReadValueTest, SequencesOfValues) {
    struct Case {
        const char* name;
        const char* input;
        std::vector<std::string> values;
    };
    const Case cases[] = {
        {"empty input", "", {}},
        {"whitespace only", " \n\t\r\n ", {}},
        {"comments only", "// a\n/* b */\n// c", {}},
        {"boolean then dictionary", "true { }", {"#t", "{}"}},
        {"string then word", "\"a\"b", {"\"a\"", "id:b"}},
        {"directives one after another",
         "camera sphere { r = 1 } box {}",
         {"named:camera[named:sphere[{r=1}]]", "named:box[{}]"}},
        {"numbers in a row", "1 2 -3", {"1", "2", "-3"}},
        {"semicolon after a directive names the next one",
         "box {};\nsphere {}",
         {"named:box[{}]", "named:;[named:sphere[{}]]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dumpAll(c.input), c.values);
    }
}

// Compares whole messages, so wording, capitals and the final full stop all count. Running out of
// input gives the same message as a wrong character in that place: "{ a" lacks its equals sign,
// whereas "{ a =" is already past it and asks for a semicolon or brace.
TEST(ReadValueTest, ErrorMessages) {
    struct Case {
        const char* input;
        const char* message;
    };
    const Case cases[] = {
        {"(1 2)", "Parse error: expected comma."},
        {"(1, 2", "Parse error: expected comma."},
        {"(", "Parse error: expected comma."},
        {"(1,", "Parse error: expected comma."},
        {"( );", "Parse error: expected comma."},
        {"(1, 2,);", "Parse error: expected comma."},
        {"(1 /* c */ 2)", "Parse error: expected comma."},
        {"(1; 2)", "Parse error: expected comma."},
        {"a b (1 2)", "Parse error: expected comma."},
        {"sphere { a = (1, 2 }", "Parse error: expected comma."},
        {"{ a 1 }", "Parse error: expected equals."},
        {"{ a = 1;; }", "Parse error: expected equals."},
        {"{;}", "Parse error: expected equals."},
        {"{", "Parse error: expected equals."},
        {"{ a", "Parse error: expected equals."},
        {"{ a = 1;", "Parse error: expected equals."},
        {"{ a = 1 b = 2 }", "Parse error: expected semicolon or brace."},
        {"{ a = 1, b = 2 }", "Parse error: expected semicolon or brace."},
        {"{ a =", "Parse error: expected semicolon or brace."},
        {"{ a = 1", "Parse error: expected semicolon or brace."},
        {"{ a = (1) )", "Parse error: expected semicolon or brace."},
        {"/* open", "Parse Error: unterminated comment"},
        {"(1, /* open", "Parse Error: unterminated comment"},
        {"{ a = 1 /* open", "Parse Error: unterminated comment"},
        {"word /* open", "Parse Error: unterminated comment"},
        {"{ a = \"open }", "Parse error: unterminated string."},
        {"(\"open", "Parse error: unterminated string."},
        {"box \"open", "Parse error: unterminated string."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(errorOf(c.input), c.message);
    }
}

// The functions for one kind must consume exactly their own value, as the remaining text shows.
// readWordValue covers named values and booleans, and for "false (1)" it must leave the tuple
// alone.
TEST(ReadValueTest, EntryPointsForOneKind) {
    std::istringstream tuple("(1, x) rest");
    EXPECT_EQ(dump(readTuple(tuple).get()), "(1,id:x)");
    EXPECT_EQ(rest(tuple), " rest");

    std::istringstream dict("{ k = 2 } rest");
    EXPECT_EQ(dump(readDict(dict).get()), "{k=2}");
    EXPECT_EQ(rest(dict), " rest");

    std::istringstream named("scale 2");
    EXPECT_EQ(dump(readWordValue(named).get()), "named:scale[2]");

    std::istringstream boolean("false (1)");
    EXPECT_EQ(dump(readWordValue(boolean).get()), "#f");
    EXPECT_EQ(rest(boolean), " (1)");
}

// Parses one scene with both kinds of line end and compares the printed values. The expected text
// is also spelled out, since two equally wrong results would otherwise match.
TEST(ReadValueTest, CrlfLineEndsParseLikeLf) {
    // Line ends are placed after a line comment, inside a block comment, inside a string, and
    // directly after a number, a boolean and bare words. Those are the places where a stray
    // carriage return could end up in a token.
    const std::string lf =
        "// a scene\n"
        "camera {\n"
        "    position = (0, 0, -4);\n"
        "    label = \"first\n"
        "second\";\n"
        "    on = true\n"
        "}\n"
        "/* block\n"
        "   comment */\n"
        "translate (1, 2.5, -3,\n"
        "    sphere { material = { diffuse = (0.4, 0.4, 0.4); }; })\n"
        "point_light\n"
        "scale\n"
        "2\n"
        "name\n";
    std::string crlf;
    // Puts a carriage return before each newline, so "a\n" becomes "a\r\n".
    for (char c : lf) {
        if (c == '\n') {
            crlf += '\r';
        }
        crlf += c;
    }

    const std::string expected = printedAll(lf);
    EXPECT_EQ(expected,
              "named camera {label = \"first\nsecond\"; on = true; position = (0, 0, -4)}\n"
              "named translate (1, 2.5, -3, sphere {material = {diffuse = (0.4, 0.4, 0.4)}})\n"
              "named point_light scale 2\n"
              "id name\n");
    EXPECT_EQ(printedAll(crlf), expected);

    std::istringstream in(crlf);
    std::unique_ptr<Obj> camera = readValue(in);
    // The next check dereferences the pointer, so the test has to stop here if it is null.
    ASSERT_TRUE(camera);
    // Looks at the stored string itself, not its printed form: a CRLF inside a string must arrive
    // as a single newline.
    EXPECT_EQ(camera->childValue()->asDict().at("label")->asString(), "first\nsecond");
}

// The generators are plain function pointers, so the lambdas that fill them cannot capture
// anything. They expect a depth of at least 1, where the text is a lone leaf.
struct Nesting {
    const char* name;
    // Text of a single value nested exactly `depth` levels deep.
    std::string (*text)(int depth);
};

// The leaf counts as a level, hence the depth - 1 wrappers. For depth 3 the texts are "((1))", "a
// a b", "{a={a=1}}" and "n (x)".
const Nesting nestings[] = {
    {"tuples",
     [](int depth) { return std::string(depth - 1, '(') + "1" + std::string(depth - 1, ')'); }},
    {"named values", [](int depth) { return repeated("a ", depth - 1) + "b"; }},
    {"dictionaries",
     [](int depth) { return repeated("{a=", depth - 1) + "1" + std::string(depth - 1, '}'); }},
    {"named tuples",
     [](int depth) {
         // Each "n (" adds two levels; an odd depth ends on a bare identifier.
         int pairs = (depth - 1) / 2;
         // An even depth needs one more level than the pairs supply, so its leaf is a named value.
         // Depth 4 gives one pair and "n x", that is "n (n x)": name, tuple, name, identifier.
         std::string leaf = depth % 2 == 1 ? "x" : "n x";
         return repeated("n (", pairs) + leaf + std::string(pairs, ')');
     }},
};

// Counts the levels along the first child, leaf included, so "((1))" gives 3 and a null value 0.
// That is the full depth only if the first child is the deepest one. Tuples and dictionaries on
// the path must not be empty, because their first element is dereferenced.
int depthOf(const Obj* value) {
    int depth = 0;
    while (value) {
        ++depth;
        std::string type = value->typeName();
        if (type == "tuple") {
            value = value->asTuple().front().get();
        } else if (type == "dict") {
            value = value->asDict().begin()->second.get();
        } else if (type == "named") {
            value = value->childValue();
        } else {
            // A leaf has been counted already, so the walk just ends.
            value = nullptr;
        }
    }
    return depth;
}

// Checks both sides of the limit. Measuring the accepted tree with depthOf also proves that the
// generator really reached the limit, so the failing text is exactly one level deeper.
TEST(NestingTest, DeepestAllowedTreeParsesAndOneMoreLevelFails) {
    for (const Nesting& n : nestings) {
        SCOPED_TRACE(n.name);
        std::istringstream in(n.text(MaxNestingDepth));
        std::unique_ptr<Obj> value = readValue(in);
        EXPECT_EQ(depthOf(value.get()), MaxNestingDepth);
        EXPECT_EQ(errorOf(n.text(MaxNestingDepth + 1)), "Parse error: nesting too deep.");
    }
}

// The depth counts ancestors, not values read so far: siblings and consecutive values at the
// deepest allowed level all parse.
TEST(NestingTest, SiblingsAndLaterValuesStartAtTheirOwnLevel) {
    for (const Nesting& n : nestings) {
        SCOPED_TRACE(n.name);
        // One level short of the limit, because the enclosing tuple adds the missing one.
        std::string deepChild = n.text(MaxNestingDepth - 1);
        std::string siblings = "(" + deepChild + ", " + deepChild + ", " + deepChild + ")";
        // The second copy starts again at the top level. If the depth were not taken back after a
        // value, a later sibling or this copy would fail.
        std::vector<std::string> values = dumpAll(siblings + "\n" + siblings);
        EXPECT_EQ(values.size(), 2u);

        // Already at the limit by itself, so it is one level too deep inside the tuple. It stands
        // second to show that a sibling that passed does not switch off the check.
        std::string tooDeep = n.text(MaxNestingDepth);
        EXPECT_EQ(errorOf("(" + deepChild + ", " + tooDeep + ")"),
                  "Parse error: nesting too deep.");
    }
    // Ten thousand small containers, nowhere more than four levels deep, would trip a counter that
    // only went up. The repeated key k is allowed, and the whole text is still one value.
    std::vector<std::string> wide =
        dumpAll("(" + repeated("(1), ", 5000) + "{" + repeated("k = {x = 1}; ", 5000) + "})");
    ASSERT_EQ(wide.size(), 1u);
}

// Calling readTuple directly must count the outer tuple as the first level, just as readValue
// does. One more pair of parentheses around the allowed text then exceeds the limit.
TEST(NestingTest, EntryPointsCountTheirOwnLevel) {
    std::string allowed =
        std::string(MaxNestingDepth - 1, '(') + "1" + std::string(MaxNestingDepth - 1, ')');
    std::istringstream ok(allowed);
    EXPECT_EQ(depthOf(readTuple(ok).get()), MaxNestingDepth);

    std::istringstream tooDeep("(" + allowed + ")");
    EXPECT_THROW(readTuple(tooDeep), ParseError);
}

// The limit has to stop the reader on the way down, before recursion uses up the stack. None of
// the brackets are closed, so a reader that went on to the end would report a different error.
TEST(NestingTest, MillionLevelsFailWithoutExhaustingTheStack) {
    struct Case {
        const char* name;
        std::string input;
    };
    const Case cases[] = {
        {"open parentheses", std::string(1000000, '(')},
        {"words", repeated("a ", 1000000)},
        {"dictionaries", repeated("{a=", 1000000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorOf(c.input), "Parse error: nesting too deep.");
    }
}

}  // namespace
