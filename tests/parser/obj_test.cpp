// Tests of the scene-language values and exceptions: kinds, accessors, printing, ownership.
#include "parser/obj.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include "parser/parse_error.h"

namespace {

// The stream is new for each call, so it has the default formatting: six significant digits, with
// the switch to an exponent left to the stream. The number cases in the printing test rely on
// that.
std::string printed(const Obj& value) {
    std::ostringstream out;
    value.printTo(out);
    return out.str();
}

// Takes its arguments as forwarding references because the elements are owning pointers that can
// be moved but not copied; a braced initializer list would offer them only as const. The comma
// fold pushes them from left to right, so the list keeps the argument order. A named pointer has
// to be passed with std::move and is null afterwards.
template <typename... Values>
ObjList listOf(Values&&... values) {
    ObjList list;
    (list.push_back(std::forward<Values>(values)), ...);
    return list;
}

// Returned as a pointer to the base class, so the result fits a list, a map entry or a factory in
// the tables below without a cast.
std::unique_ptr<Obj> number(double value) { return std::make_unique<ScalarObj>(value); }

std::unique_ptr<Obj> id(const char* text) { return std::make_unique<IdObj>(text); }

// A leaf that reports its destruction, to check what a tree frees.
class CountedObj : public Obj {
public:
    // Keeps a reference to the caller's counter, so the counter must outlive every leaf tied to
    // it.
    explicit CountedObj(int& counter) : deaths(counter) {}
    // The tree holds its leaves through Obj pointers, so this count is reached only because the
    // base destructor is virtual; override makes the compiler insist on that.
    ~CountedObj() override { ++deaths; }

private:
    int& deaths;
};

TEST(ExceptionTest, MessagesAndHierarchy) {
    EXPECT_EQ(Exception("plain").getMessage(), "plain");
    EXPECT_EQ(ParseError("bad input").getMessage(), "bad input");
    EXPECT_EQ(ObjTypeMismatch("dict", "named").getMessage(),
              "Type mismatch error during parse: expected dict, got named.");

    // Thrown as the derived type and caught by reference to the base, which shows that the
    // composed message survives the handling as a ParseError.
    try {
        throw ObjTypeMismatch("scalar", "id");
    } catch (const ParseError& e) {
        EXPECT_EQ(e.getMessage(), "Type mismatch error during parse: expected scalar, got id.");
    }

    // The reverse direction: a plain ParseError has to pass the inner handler and arrive at the
    // outer one. If the inner handler took it, the outer one would not run and both flags would
    // come out wrong.
    bool caughtAsMismatch = false;
    bool caughtAsParseError = false;
    try {
        try {
            throw ParseError("not a mismatch");
        } catch (const ObjTypeMismatch&) {
            caughtAsMismatch = true;
        }
    } catch (const ParseError& e) {
        caughtAsParseError = true;
        EXPECT_EQ(e.getMessage(), "not a mismatch");
    }
    EXPECT_FALSE(caughtAsMismatch);
    EXPECT_TRUE(caughtAsParseError);

    EXPECT_THROW(throw ParseError("x"), Exception);
}

// Every accessor on every kind: the matching kind answers, every other kind throws a mismatch
// that names the accessor's kind and the receiver's own type name.
TEST(ObjTest, EveryAccessorOnEveryKind) {
    struct Kind {
        const char* typeName;
        std::function<std::unique_ptr<Obj>()> make;
    };
    const Kind kinds[] = {
        {"token", [] { return std::make_unique<Obj>(); }},
        {"bool", [] { return std::make_unique<BooleanObj>(true); }},
        {"scalar", [] { return number(2.5); }},
        {"string", [] { return std::make_unique<StringObj>("text"); }},
        {"id", [] { return id("word"); }},
        {"tuple", [] { return std::make_unique<TupleObj>(listOf(number(1))); }},
        {"dict", [] { return std::make_unique<DictObj>(ObjMap{}); }},
        {"named", [] { return std::make_unique<NamedObj>("n", number(1)); }},
    };
    // The call throws its result away, since here it matters only whether the accessor throws. The
    // returned data is checked in the next test.
    struct Accessor {
        const char* name;
        const char* expected;
        std::function<void(const Obj&)> call;
    };
    const Accessor accessors[] = {
        {"asScalar", "scalar", [](const Obj& o) { o.asScalar(); }},
        {"asBool", "bool", [](const Obj& o) { o.asBool(); }},
        {"asId", "id", [](const Obj& o) { o.asId(); }},
        {"asString", "string", [](const Obj& o) { o.asString(); }},
        {"asTuple", "tuple", [](const Obj& o) { o.asTuple(); }},
        {"asDict", "dict", [](const Obj& o) { o.asDict(); }},
        {"nameText", "named", [](const Obj& o) { o.nameText(); }},
        {"childValue", "named", [](const Obj& o) { o.childValue(); }},
    };
    // Eight kinds times eight accessors give 64 pairs. The base value "token" matches no accessor
    // and "named" matches two, nameText and childValue, so 8 pairs answer and 56 throw. For
    // example, asScalar on the base value must report "expected scalar, got token."
    for (const Kind& kind : kinds) {
        std::unique_ptr<Obj> value = kind.make();
        EXPECT_EQ(value->typeName(), kind.typeName);
        for (const Accessor& accessor : accessors) {
            SCOPED_TRACE(std::string(accessor.name) + " on " + kind.typeName);
            // One side is made a std::string so that the texts are compared; two plain char
            // pointers would compare by address.
            if (std::string(accessor.expected) == kind.typeName) {
                EXPECT_NO_THROW(accessor.call(*value));
                continue;
            }
            try {
                accessor.call(*value);
                // Reached only if the accessor returned normally. The failure is not fatal, so the
                // remaining pairs are still tried.
                ADD_FAILURE() << "no exception";
            } catch (const ObjTypeMismatch& e) {
                EXPECT_EQ(e.getMessage(),
                          std::string("Type mismatch error during parse: expected ") +
                              accessor.expected + ", got " + kind.typeName + ".");
            }
        }
    }
}

TEST(ObjTest, AccessorsReturnTheStoredData) {
    EXPECT_TRUE(BooleanObj(true).asBool());
    EXPECT_FALSE(BooleanObj(false).asBool());
    EXPECT_DOUBLE_EQ(ScalarObj(-2.25).asScalar(), -2.25);
    EXPECT_EQ(StringObj("C:\\scenes\\a b").asString(), "C:\\scenes\\a b");
    EXPECT_EQ(IdObj("point_light").asId(), "point_light");

    auto child = std::make_unique<IdObj>("inner");
    // Noted before the move, because child is null once the named value has taken it over. The
    // comparison below then shows that the very same object is held.
    Obj* childAddress = child.get();
    NamedObj named("outer", std::move(child));
    EXPECT_EQ(named.nameText(), "outer");
    EXPECT_EQ(named.childValue(), childAddress);
}

TEST(ObjTest, ContainersAreTakenOverNotCopied) {
    auto first = number(1);
    auto second = id("b");
    Obj* firstAddress = first.get();
    Obj* secondAddress = second.get();
    TupleObj tuple(listOf(std::move(first), std::move(second)));
    const ObjList& elements = tuple.asTuple();
    // Two calls yield the same address, so the accessor hands out the stored list itself and not a
    // fresh copy.
    EXPECT_EQ(&elements, &tuple.asTuple());
    ASSERT_EQ(elements.size(), 2u);
    EXPECT_EQ(elements[0].get(), firstAddress);
    EXPECT_EQ(elements[1].get(), secondAddress);

    ObjMap map;
    map["k"] = number(3);
    // Read while the map still owns the entry; after the move into the dictionary this lookup
    // would no longer find it.
    Obj* valueAddress = map["k"].get();
    DictObj dict(std::move(map));
    const ObjMap& entries = dict.asDict();
    EXPECT_EQ(&entries, &dict.asDict());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.at("k").get(), valueAddress);
}

TEST(ObjTest, PrintsInSceneLanguageForm) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<Obj>()> make;
        const char* expected;
    };
    // With six significant digits, 3.14159265 is cut to 3.14159. 1234567 needs seven digits before
    // the point and 0.00001 lies below 0.0001, so both turn to exponent form.
    const Case cases[] = {
        {"base value prints nothing", [] { return std::make_unique<Obj>(); }, ""},
        {"true", [] { return std::make_unique<BooleanObj>(true); }, "true"},
        {"false", [] { return std::make_unique<BooleanObj>(false); }, "false"},
        {"half", [] { return number(0.5); }, "0.5"},
        {"whole number", [] { return number(3.0); }, "3"},
        {"zero", [] { return number(0.0); }, "0"},
        {"negative", [] { return number(-0.25); }, "-0.25"},
        {"six significant digits", [] { return number(3.14159265); }, "3.14159"},
        {"large uses exponent", [] { return number(1234567.0); }, "1.23457e+06"},
        {"small uses exponent", [] { return number(0.00001); }, "1e-05"},
        {"string keeps text unchanged", [] { return std::make_unique<StringObj>("a \\b\nc"); },
         "\"a \\b\nc\""},
        {"empty string", [] { return std::make_unique<StringObj>(""); }, "\"\""},
        {"identifier", [] { return id("box"); }, "box"},
        {"tuple of number, string, identifier",
         [] {
             return std::make_unique<TupleObj>(
                 listOf(number(1), std::make_unique<StringObj>("a"), id("b")));
         },
         "(1, \"a\", b)"},
        {"one-element tuple", [] { return std::make_unique<TupleObj>(listOf(number(7))); }, "(7)"},
        {"empty tuple", [] { return std::make_unique<TupleObj>(ObjList{}); }, "()"},
        {"dictionary in key order",
         [] {
             // Filled in reverse, so that the expected order can come only from the map's sorting
             // and not from insertion.
             ObjMap map;
             map["b"] = number(2);
             map["a"] = number(1);
             return std::make_unique<DictObj>(std::move(map));
         },
         "{a = 1; b = 2}"},
        {"keys ordered byte-wise, prefix first",
         [] {
             // Upper case 'B' (66) sorts before 'a' (97), and "a" comes before "ab" as its prefix.
             ObjMap map;
             map["b"] = number(4);
             map["ab"] = number(3);
             map["a"] = number(2);
             map["B"] = number(1);
             return std::make_unique<DictObj>(std::move(map));
         },
         "{B = 1; a = 2; ab = 3; b = 4}"},
        {"empty dictionary", [] { return std::make_unique<DictObj>(ObjMap{}); }, "{}"},
        {"named value", [] { return std::make_unique<NamedObj>("scale", number(2)); }, "scale 2"},
        {"nested tree",
         [] {
             ObjMap body;
             body["radius"] = number(1.5);
             body["material"] = id("glass");
             auto sphere =
                 std::make_unique<NamedObj>("sphere", std::make_unique<DictObj>(std::move(body)));
             return std::make_unique<NamedObj>(
                 "translate", std::make_unique<TupleObj>(
                                  listOf(number(1), number(0), number(-2), std::move(sphere))));
         },
         "translate (1, 0, -2, sphere {material = glass; radius = 1.5})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The temporary pointer from make lives until the end of the full expression, so the value
        // still exists while it is printed.
        EXPECT_EQ(printed(*c.make()), c.expected);
    }
}

TEST(ObjTest, DeletingTheRootFreesEveryValueOnce) {
    int deaths = 0;
    // Captures the counter by reference, so all leaves add to the same one. It is declared before
    // the tree and therefore outlives it even if the test ends early.
    auto leaf = [&deaths] { return std::make_unique<CountedObj>(deaths); };
    ObjMap body;
    // Leaves sit at different depths: two under "a", three under "b" with two of them in a nested
    // tuple, and one under "c", six in total.
    body["a"] = std::make_unique<TupleObj>(listOf(leaf(), leaf()));
    body["b"] = std::make_unique<TupleObj>(
        listOf(leaf(), std::make_unique<TupleObj>(listOf(leaf(), leaf()))));
    body["c"] = std::make_unique<NamedObj>("inner", leaf());
    std::unique_ptr<Obj> root =
        std::make_unique<NamedObj>("outer", std::make_unique<DictObj>(std::move(body)));

    // Moving the pointers through lists, map and named values must not have destroyed a leaf on
    // the way.
    EXPECT_EQ(deaths, 0);
    root.reset();
    // Only leaves are counted, not the containers. Fewer than six would mean that some container
    // does not free its children.
    EXPECT_EQ(deaths, 6);
}

}  // namespace
