// Searches boolean gate networks for the eight DES S-boxes and prints them as a C++ header
// (crypto/des_sbox_circuits.h) for the bitsliced DES.
//
// Every function is a 64-bit truth table over the six S-box inputs. A network is grown one
// output bit at a time by a recursive decomposition with don't-cares: a target that some
// existing node (or one new gate over existing nodes) already matches on the points that matter
// is taken as is; otherwise the target is split on an input variable, each half only has to be
// right where that variable has its value, and the halves are joined again. Reuse of earlier
// nodes across the four outputs is what keeps the networks small; many randomised runs (variable
// choice, join form, output order) are made and the smallest network is kept.
//
// Two networks are searched per S-box:
//  - two-input gates AND, OR, XOR, AND-NOT, NOT (for 64-bit words, SSE2 and AVX2);
//  - three-input lookup gates, any function of three nodes (AVX-512's ternary logic).
//
// Usage: des_sbox_search [runs-two-input [runs-lookup [seed [lookahead]]]] > crypto/des_sbox_circuits.h
#include "crypto/des_tables.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Table = std::uint64_t;
constexpr int kInputs = 6;
constexpr Table kAll = ~Table{0};

// Input i is S-box input bit i + 1 (bit 1 is the most significant of the six); point x of a
// table has that bit at position 5 - i.
constexpr Table InputTable(int i) {
    Table table = 0;
    for (int x = 0; x < 64; ++x)
        if ((x >> (5 - i)) & 1) table |= Table{1} << x;
    return table;
}

// Output j is S-box output bit j + 1 (bit 1 most significant of the four).
Table OutputTable(int box, int j) {
    Table table = 0;
    for (int x = 0; x < 64; ++x) {
        const int row = ((x >> 4) & 2) | (x & 1);
        const int column = (x >> 1) & 15;
        if ((des_tables::kS[box][row][column] >> (3 - j)) & 1) table |= Table{1} << x;
    }
    return table;
}

bool Matches(Table value, Table target, Table care) {
    return ((value ^ target) & care) == 0;
}

// True when the target, on the cared-for points, changes with input v.
bool DependsOn(Table target, Table care, int v) {
    const int shift = 1 << (5 - v);
    const Table high = InputTable(v);
    const Table pairs = (care & ~high) & ((care & high) >> shift);
    return ((target ^ (target >> shift)) & pairs) != 0;
}

// ----- Two-input gates -----

enum class Op { Input, Zero, One, Not, And, Or, Xor, AndNot };

struct Gate {
    Op op;
    int a = -1;
    int b = -1;
    Table table = 0;
};

class GateNetwork {
public:
    explicit GateNetwork(std::mt19937& random) : random_(&random) {
        for (int i = 0; i < kInputs; ++i) nodes_.push_back({Op::Input, i, -1, InputTable(i)});
        nodes_.push_back({Op::Zero, -1, -1, 0});
        nodes_.push_back({Op::One, -1, -1, kAll});
    }

    static constexpr int kZero = kInputs;
    static constexpr int kOne = kInputs + 1;

    const std::vector<Gate>& Nodes() const { return nodes_; }
    int GateCount() const { return static_cast<int>(nodes_.size()) - kInputs - 2; }

    // `lookahead` levels of splits try every variable and join form on a copy and keep the
    // smallest result; deeper splits choose at random.
    int Build(Table target, Table care, int lookahead = 0) {
        for (int n = 0; n < static_cast<int>(nodes_.size()); ++n)
            if (Matches(nodes_[n].table, target, care)) return n;
        for (int n = 0; n < static_cast<int>(nodes_.size()); ++n)
            if (Matches(~nodes_[n].table, target, care)) return Add(Op::Not, n, -1);
        if (const int pair = FindPair(target, care); pair >= 0) return pair;

        std::vector<int> candidates;
        for (int v = 0; v < kInputs; ++v)
            if (DependsOn(target, care, v)) candidates.push_back(v);
        if (lookahead == 0) {
            // Drawn in this order: the order the generated header was made with.
            const int form = static_cast<int>((*random_)() % 3);
            const int v = candidates[(*random_)() % candidates.size()];
            return Split(target, care, v, form, 0);
        }

        GateNetwork best = *this;
        int bestResult = -1;
        for (int v : candidates) {
            for (int form = 0; form < 3; ++form) {
                GateNetwork trial = *this;
                const int result = trial.Split(target, care, v, form, lookahead - 1);
                if (bestResult < 0 || trial.nodes_.size() < best.nodes_.size() ||
                    (trial.nodes_.size() == best.nodes_.size() && (*random_)() % 2 == 0)) {
                    best = std::move(trial);
                    bestResult = result;
                }
            }
        }
        *this = std::move(best);
        return bestResult;
    }

private:
    int Split(Table target, Table care, int v, int form, int lookahead) {
        const Table high = InputTable(v);
        switch (form) {
        case 0: { // f = f0 ^ (v & d)
            const int f0 = Build(target, care & ~high, lookahead);
            const int d = Build(nodes_[f0].table ^ target, care & high, lookahead);
            return Add(Op::Xor, f0, Add(Op::And, v, d));
        }
        case 1: { // f = f1 ^ (d & ~v)
            const int f1 = Build(target, care & high, lookahead);
            const int d = Build(nodes_[f1].table ^ target, care & ~high, lookahead);
            return Add(Op::Xor, f1, Add(Op::AndNot, d, v));
        }
        default: { // f = (f0 & ~v) | (f1 & v)
            const int f0 = Build(target, care & ~high, lookahead);
            const int f1 = Build(target, care & high, lookahead);
            return Add(Op::Or, Add(Op::AndNot, f0, v), Add(Op::And, f1, v));
        }
        }
    }

    static Table Apply(Op op, Table a, Table b) {
        switch (op) {
        case Op::Not:
            return ~a;
        case Op::And:
            return a & b;
        case Op::Or:
            return a | b;
        case Op::Xor:
            return a ^ b;
        case Op::AndNot:
            return a & ~b;
        default:
            return 0;
        }
    }

    int FindPair(Table target, Table care) {
        const int count = static_cast<int>(nodes_.size());
        for (int a = 0; a < count; ++a) {
            const Table x = nodes_[a].table;
            for (int b = a + 1; b < count; ++b) {
                const Table y = nodes_[b].table;
                if (Matches(x & y, target, care)) return Add(Op::And, a, b);
                if (Matches(x | y, target, care)) return Add(Op::Or, a, b);
                if (Matches(x ^ y, target, care)) return Add(Op::Xor, a, b);
                if (Matches(x & ~y, target, care)) return Add(Op::AndNot, a, b);
                if (Matches(y & ~x, target, care)) return Add(Op::AndNot, b, a);
            }
        }
        return -1;
    }

    // Adds a gate unless constants fold it away or an equal gate exists already.
    int Add(Op op, int a, int b) {
        const Table table = Apply(op, nodes_[a].table, b >= 0 ? nodes_[b].table : 0);
        if (table == 0) return kZero;
        if (table == kAll) return kOne;
        for (int n = 0; n < static_cast<int>(nodes_.size()); ++n)
            if (nodes_[n].table == table) return n;
        // A constant operand left over (f0 or d found as one) makes a plain complement.
        if (op == Op::Xor && (a == kOne || b == kOne)) return Add(Op::Not, a == kOne ? b : a, -1);
        if (op == Op::AndNot && a == kOne) return Add(Op::Not, b, -1);
        nodes_.push_back({op, a, b, table});
        return static_cast<int>(nodes_.size()) - 1;
    }

    std::mt19937* random_;
    std::vector<Gate> nodes_;
};

// ----- Three-input lookup gates -----

// A reference to a node, possibly complemented: complements fold into the consuming gate.
struct Ref {
    int node;
    bool inverted;
};

struct Lut {
    int a = -1; // a < 0: input (-a - 1)
    int b = -1;
    int c = -1;
    std::uint8_t imm = 0; // bit (a << 2 | b << 1 | c) is the output for those inputs
    Table table = 0;
};

class LutNetwork {
public:
    explicit LutNetwork(std::mt19937& random) : random_(&random) {
        for (int i = 0; i < kInputs; ++i) nodes_.push_back({-1, -1, -1, 0, InputTable(i)});
    }

    const std::vector<Lut>& Nodes() const { return nodes_; }
    int GateCount() const { return static_cast<int>(nodes_.size()) - kInputs; }

    // Lookahead as in GateNetwork::Build: every variable and both build orders, on copies.
    Ref Build(Table target, Table care, int lookahead = 0) {
        for (int n = 0; n < static_cast<int>(nodes_.size()); ++n) {
            if (Matches(nodes_[n].table, target, care)) return {n, false};
            if (Matches(~nodes_[n].table, target, care)) return {n, true};
        }
        if (const int triple = FindTriple(target, care); triple >= 0) return {triple, false};

        std::vector<int> candidates;
        for (int v = 0; v < kInputs; ++v)
            if (DependsOn(target, care, v)) candidates.push_back(v);
        if (lookahead == 0) {
            // Drawn in this order: the order the generated header was made with.
            const bool lowFirst = (*random_)() % 2 == 0;
            const int v = candidates[(*random_)() % candidates.size()];
            return Split(target, care, v, lowFirst, 0);
        }

        LutNetwork best = *this;
        Ref bestResult{-1, false};
        for (int v : candidates) {
            for (bool lowFirst : {false, true}) {
                LutNetwork trial = *this;
                const Ref result = trial.Split(target, care, v, lowFirst, lookahead - 1);
                if (bestResult.node < 0 || trial.nodes_.size() < best.nodes_.size() ||
                    (trial.nodes_.size() == best.nodes_.size() && (*random_)() % 2 == 0)) {
                    best = std::move(trial);
                    bestResult = result;
                }
            }
        }
        *this = std::move(best);
        return bestResult;
    }

private:
    // v ? f1 : f0 as one gate, the halves built in the given order.
    Ref Split(Table target, Table care, int v, bool lowFirst, int lookahead) {
        const Table high = InputTable(v);
        Ref f0{};
        Ref f1{};
        if (lowFirst) {
            f0 = Build(target, care & ~high, lookahead);
            f1 = Build(target, care & high, lookahead);
        } else {
            f1 = Build(target, care & high, lookahead);
            f0 = Build(target, care & ~high, lookahead);
        }
        // The complements of f0 and f1 fold into the gate.
        std::uint8_t imm = 0;
        for (int m = 0; m < 8; ++m) {
            const bool select = (m >> 2) & 1;
            const bool value = select ? (((m >> 1) & 1) != 0) != f1.inverted : ((m & 1) != 0) != f0.inverted;
            if (value) imm |= static_cast<std::uint8_t>(1 << m);
        }
        return {Add(v, f1.node, f0.node, imm), false};
    }

    static Table Evaluate(std::uint8_t imm, Table a, Table b, Table c) {
        Table result = 0;
        for (int m = 0; m < 8; ++m) {
            if (((imm >> m) & 1) == 0) continue;
            result |= ((m & 4) ? a : ~a) & ((m & 2) ? b : ~b) & ((m & 1) ? c : ~c);
        }
        return result;
    }

    // The lookup immediate of a gate over a, b, c that gives the target on `care`, if any.
    static bool Fit(Table a, Table b, Table c, Table target, Table care, std::uint8_t& imm) {
        imm = 0;
        for (int m = 0; m < 8; ++m) {
            const Table points = care & ((m & 4) ? a : ~a) & ((m & 2) ? b : ~b) & ((m & 1) ? c : ~c);
            const Table on = points & target;
            if (on != 0 && (points & ~target) != 0) return false;
            if (on != 0) imm |= static_cast<std::uint8_t>(1 << m);
        }
        return true;
    }

    int FindTriple(Table target, Table care) {
        const int count = static_cast<int>(nodes_.size());
        std::uint8_t imm = 0;
        for (int a = 0; a < count; ++a) {
            for (int b = a + 1; b < count; ++b) {
                if (Fit(nodes_[a].table, nodes_[b].table, nodes_[b].table, target, care, imm))
                    return Add(a, b, b, imm);
                for (int c = b + 1; c < count; ++c) {
                    if (Fit(nodes_[a].table, nodes_[b].table, nodes_[c].table, target, care, imm))
                        return Add(a, b, c, imm);
                }
            }
        }
        return -1;
    }

    int Add(int a, int b, int c, std::uint8_t imm) {
        const Table table = Evaluate(imm, nodes_[a].table, nodes_[b].table, nodes_[c].table);
        for (int n = 0; n < static_cast<int>(nodes_.size()); ++n)
            if (nodes_[n].table == table) return n;
        nodes_.push_back({a, b, c, imm, table});
        return static_cast<int>(nodes_.size()) - 1;
    }

    std::mt19937* random_;
    std::vector<Lut> nodes_;
};

// ----- Search and output -----

template <class Network, class Result>
std::pair<Network, std::array<Result, 4>> Search(int box, int runs, int lookahead, std::mt19937& random) {
    std::array<Table, 4> outputs{};
    for (int j = 0; j < 4; ++j) outputs[j] = OutputTable(box, j);
    std::pair<Network, std::array<Result, 4>> best{Network(random), {}};
    int bestCount = 1 << 30;
    for (int run = 0; run < runs; ++run) {
        Network network(random);
        std::array<int, 4> order = {0, 1, 2, 3};
        std::shuffle(order.begin(), order.end(), random);
        std::array<Result, 4> results{};
        for (int j : order) results[j] = network.Build(outputs[j], kAll, lookahead);
        if (network.GateCount() < bestCount) {
            bestCount = network.GateCount();
            best = {network, results};
        }
    }
    return best;
}

std::string Name(int node) {
    return node < kInputs ? "a" + std::to_string(node) : "t" + std::to_string(node);
}

int PrintGates(int box, int runs, int lookahead, std::mt19937& random) {
    auto [network, outputs] = Search<GateNetwork, int>(box, runs, lookahead, random);
    const auto& nodes = network.Nodes();
    std::printf(
        "\ntemplate <class W>\n[[gnu::always_inline]] inline void Sbox%d(W a0, W a1, W a2, W a3, W a4, W a5, "
        "W& o0, W& o1, W& o2, W& o3) {\n",
        box + 1);
    for (int n = kInputs + 2; n < static_cast<int>(nodes.size()); ++n) {
        const Gate& g = nodes[n];
        const std::string a = Name(g.a);
        const std::string b = g.b >= 0 ? Name(g.b) : "";
        std::string expression;
        switch (g.op) {
        case Op::Not:
            expression = "~" + a;
            break;
        case Op::And:
            expression = a + " & " + b;
            break;
        case Op::Or:
            expression = a + " | " + b;
            break;
        case Op::Xor:
            expression = a + " ^ " + b;
            break;
        case Op::AndNot:
            expression = a + " & ~" + b;
            break;
        default:
            std::abort();
        }
        std::printf("    const W %s = %s;\n", Name(n).c_str(), expression.c_str());
    }
    for (int j = 0; j < 4; ++j) {
        const int n = outputs[j];
        if (n == GateNetwork::kZero) continue;
        if (n == GateNetwork::kOne)
            std::printf("    o%d = ~o%d;\n", j, j);
        else
            std::printf("    o%d ^= %s;\n", j, Name(n).c_str());
    }
    std::printf("}\n");
    return network.GateCount();
}

int PrintLuts(int box, int runs, int lookahead, std::mt19937& random) {
    auto [network, outputs] = Search<LutNetwork, Ref>(box, runs, lookahead, random);
    const auto& nodes = network.Nodes();
    std::printf("\ntemplate <class Ops, class W>\n[[gnu::always_inline]] inline void Sbox%dLut(W a0, W a1, W "
                "a2, W a3, W a4, "
                "W a5, W& o0, W& o1, W& o2, W& o3) {\n",
                box + 1);
    for (int n = kInputs; n < static_cast<int>(nodes.size()); ++n) {
        const Lut& g = nodes[n];
        std::printf("    const W %s = Ops::template Lut<0x%02X>(%s, %s, %s);\n", Name(n).c_str(), g.imm,
                    Name(g.a).c_str(), Name(g.b).c_str(), Name(g.c).c_str());
    }
    for (int j = 0; j < 4; ++j) {
        // o ^ t is 0x3C over (o, t, any); o ^ ~t is 0xC3.
        std::printf("    o%d = Ops::template Lut<0x%s>(o%d, %s, %s);\n", j, outputs[j].inverted ? "C3" : "3C",
                    j, Name(outputs[j].node).c_str(), Name(outputs[j].node).c_str());
    }
    std::printf("}\n");
    return network.GateCount();
}

} // namespace

int main(int argc, char** argv) {
    const int gateRuns = argc > 1 ? std::atoi(argv[1]) : 4000;
    const int lutRuns = argc > 2 ? std::atoi(argv[2]) : 400;
    const unsigned seed = argc > 3 ? static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)) : 1u;
    const int lookahead = argc > 4 ? std::atoi(argv[4]) : 1;
    std::mt19937 random(seed);

    std::printf(
        "// Generated by tools/des_sbox_search %d %d %u %d from the DES S-box tables.\n"
        "// Do not edit; run the generator again instead.\n"
        "//\n"
        "// SboxN: S-box N as two-input gates; W needs &, |, ^ and ~. SboxNLut: the same as three-input\n"
        "// lookup gates; Ops::Lut<imm>(a, b, c) gives bit (a << 2 | b << 1 | c) of imm per bit position.\n"
        "// Inputs a0..a5 are the S-box's input bits 1..6; each output bit k + 1 is XORed into ok.\n"
        "#pragma once\n\n"
        "// clang-format off\n"
        "namespace des_sbox {\n",
        gateRuns, lutRuns, seed, lookahead);
    int gates = 0;
    int luts = 0;
    std::string summary;
    for (int box = 0; box < 8; ++box) {
        const int g = PrintGates(box, gateRuns, lookahead, random);
        gates += g;
        summary += " " + std::to_string(g);
    }
    summary += " |";
    for (int box = 0; box < 8; ++box) {
        const int l = PrintLuts(box, lutRuns, lookahead, random);
        luts += l;
        summary += " " + std::to_string(l);
    }
    std::printf("\n// Gate counts per S-box (two-input | lookup):%s; totals %d and %d.\n", summary.c_str(),
                gates, luts);
    std::printf("} // namespace des_sbox\n// clang-format on\n");
    std::fprintf(stderr, "two-input gates %d, lookup gates %d:%s\n", gates, luts, summary.c_str());
    return 0;
}
