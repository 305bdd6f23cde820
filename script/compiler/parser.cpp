// Hand-written DudoRazuzu parser. It accepts exactly the LALR(1) grammar of
// the language, and the lines it gives nodes are part of the compiled form
// (error lines and debug lines name them): a node's line is the scanner's
// line count when the node's rule is reduced, i.e. the line of the rule's
// last token, or of the next token where an LALR(1) table must read a
// look-ahead token before reducing. So this parser reads a look-ahead token
// only there: nodes are made right after their last token when it ends the
// rule unambiguously, and after a peek where the grammar needs one. It also
// counts the entries an LALR(1) parser stack would hold, so that the nesting
// limit is a property of the source, not of this parser's recursion.
#include "script/compiler/parser.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "script/common/string_literal.h"
#include "script/compiler/compile_log.h"
#include "script/compiler/compile_unit.h"
#include "script/compiler/compiler_state.h"
#include "script/compiler/parse_thread.h"
#include "script/compiler/scanner.h"
#include "script/compiler/tokens.h"
#include "script/compiler/tree.h"
#include "zel/ascii.h"

namespace GSCompiler {

namespace {

// Marks that no look-ahead token is held; Peek reads a new one only then, so each token is read
// once and only when the grammar needs it.
constexpr int kNoToken = -1000;

// Thrown at the first error to unwind the whole descent; result is what Run returns: 1 for a
// syntax error, a too-long token or a failed allocation, 2 for a stack overflow.
struct ParseAbort {
    int result;
};

bool IsSpecifier(int token)
{
    // The keywords that may stand before a class or member declaration, in any number and order.
    switch (token) {
    case KEYWORD_PUBLIC:
    case KEYWORD_NATIVE:
    case KEYWORD_FINAL:
    case KEYWORD_THREAD:
    case KEYWORD_STATIC:
    case KEYWORD_GAME:
    case KEYWORD_SECURED:
    case KEYWORD_DEFINE:
        return true;
    default:
        return false;
    }
}

uint32_t SpecifierBit(int token)
{
    // Called only after IsSpecifier, so the default is KEYWORD_DEFINE's bit.
    switch (token) {
    case KEYWORD_PUBLIC:
        return MOD_PUBLIC;
    case KEYWORD_NATIVE:
        return MOD_NATIVE;
    case KEYWORD_FINAL:
        return MOD_FINAL;
    case KEYWORD_THREAD:
        return MOD_THREAD;
    case KEYWORD_STATIC:
        return MOD_STATIC;
    case KEYWORD_GAME:
        return MOD_GAME;
    case KEYWORD_SECURED:
        return MOD_SECURED;
    default:
        return MOD_DEFINE;
    }
}

bool IsPrimitive(int token)
{
    // Relies on the primitive type keywords being numbered in one run from KEYWORD_VOID to
    // KEYWORD_OBJECT; PrimitiveCode is the offset in that run, so void gives 0.
    return token >= KEYWORD_VOID && token <= KEYWORD_OBJECT;
}

int PrimitiveCode(int token)
{
    return token - KEYWORD_VOID;
}

bool IsConstant(int token)
{
    // The constant tokens are numbered in one run from CONSTANT_HEX to CONSTANT_STRING; true and
    // false are added apart.
    return (token >= CONSTANT_HEX && token <= CONSTANT_STRING) || token == KEYWORD_TRUE || token == KEYWORD_FALSE;
}

// Binding strength of the binary operators, loosest first; 0 = not binary.
int Precedence(int token)
{
    // Higher binds tighter: in "a or b and c + d * e", "*" (10) groups first, then "+" (9), "and"
    // (2) and "or" (1). ParseBinary stops at 0, so any other token ends a binary expression.
    switch (token) {
    case KEYWORD_OR:
        return 1;
    case KEYWORD_AND:
        return 2;
    case '|':
        return 3;
    case '^':
        return 4;
    case '&':
        return 5;
    case SYMBOL_EQ:
    case SYMBOL_NEQ:
        return 6;
    case '<':
    case '>':
    case SYMBOL_LTE:
    case SYMBOL_GTE:
        return 7;
    case SYMBOL_LEFT_SHIFT:
    case SYMBOL_RIGHT_SHIFT:
        return 8;
    case '+':
    case '-':
        return 9;
    case '*':
    case '/':
    case '%':
        return 10;
    default:
        return 0;
    }
}

int BinaryCode(int token)
{
    // Called only for a token with a nonzero Precedence, so the default is '%'.
    switch (token) {
    case KEYWORD_OR:
        return OP_OR;
    case KEYWORD_AND:
        return OP_AND;
    case '|':
        return OP_BIT_OR;
    case '^':
        return OP_BIT_XOR;
    case '&':
        return OP_BIT_AND;
    case SYMBOL_EQ:
        return OP_EQ;
    case SYMBOL_NEQ:
        return OP_NE;
    case '<':
        return OP_LT;
    case '>':
        return OP_GT;
    case SYMBOL_LTE:
        return OP_LE;
    case SYMBOL_GTE:
        return OP_GE;
    case SYMBOL_LEFT_SHIFT:
        return OP_SHL;
    case SYMBOL_RIGHT_SHIFT:
        return OP_SHR;
    case '+':
        return OP_ADD;
    case '-':
        return OP_SUB;
    case '*':
        return OP_MUL;
    case '/':
        return OP_DIV;
    default:
        return OP_MOD;
    }
}

GSTreeNode* LastOf(GSTreeNode* node)
{
    // Walks the next links, since a node given to a list may already head a chain, such as a case
    // with its statement.
    while (node->next != nullptr)
        node = node->next;
    return node;
}

void MarkList(GSTreeNode* list, bool set)
{
    // Sets or clears the value-not-used flag on every element of the list, not just its head.
    for (; list != nullptr; list = list->next) {
        if (set) {
            list->flags |= FLAG_VALUE_NOT_USED;
        } else {
            list->flags &= ~FLAG_VALUE_NOT_USED;
        }
    }
}

// Appends lists while keeping the tail, as the list rules do by walking to the end.
struct ListBuilder {
    // first is the list's head and tail its last node; both stay null until a non-null node is
    // appended.
    GSTreeNode* first = nullptr;
    GSTreeNode* tail = nullptr;
    void Append(GSTreeNode* node)
    {
        // A null node adds nothing: an empty statement ";" parses to null.
        if (node == nullptr)
            return;
        if (first == nullptr) {
            first = node;
        } else {
            tail->next = node;
        }
        // The tail moves to the end of what was appended, so after "case 1: x;" (a case node with
        // x linked behind it) the next statement goes after x.
        tail = LastOf(node);
    }
};

class Parser {
public:
    Parser(FlexLexer* scanner, GSCompileUnit* unit) : scanner_(scanner), unit_(unit) {}

    int Run()
    {
        // The root is set only when the whole program parses; on an abort it keeps what it held
        // before.
        try {
            unit_->root = ParseProgram();
            return 0;
        } catch (const ParseAbort& abort) {
            return abort.result;
        }
    }

private:
    // ---- tokens and the parser stack ----
    int Peek()
    {
        // A held look-ahead is returned again without scanning, so repeated Peeks cost one token.
        if (la_ != kNoToken)
            return la_;
        la_ = scanner_->yylex();
        // A token the scanner reports as too long ends the parse here, before its text is taken.
        if (la_ == kTokenTooLong) {
            int line = scanner_->lineno();
            Report(unit_, true, false, line, "token too long, line %d", line);
            throw ParseAbort{1};
        }
        // The look-ahead's text; Shift moves it to text_, and each user copies or decodes text_
        // before the next Peek scans another token.
        laText_ = scanner_->YYText();
        laLength_ = static_cast<size_t>(scanner_->YYLeng());
        return la_;
    }

    int Line() const { return scanner_->lineno(); }

    void Push()
    {
        // Reaching kParserStackLimit ends the parse with result 2, reported at the current line.
        if (++depth_ >= kParserStackLimit) {
            int line = Line();
            Report(unit_, true, false, line, "%s, line %d", "parser stack overflow", line);
            throw ParseAbort{2};
        }
    }

    // Consumes the look-ahead token.
    void Shift()
    {
        // Peek first, so Shift also works when no look-ahead is held; the token's text moves to
        // text_ and the look-ahead slot is emptied.
        Peek();
        text_ = laText_;
        length_ = laLength_;
        la_ = kNoToken;
        Push();
    }

    [[noreturn]] void SyntaxError()
    {
        // The scanner's line is that of the last token read, which after a peek is the offending
        // look-ahead.
        int line = Line();
        Report(unit_, true, false, line, "%s, line %d", "parse error", line);
        throw ParseAbort{1};
    }

    void Expect(int token)
    {
        if (Peek() != token)
            SyntaxError();
        Shift();
    }

    // A reduction leaves one entry where the rule's symbols were.
    void Reduced(int base) { depth_ = base + 1; }

    GSTreeNode* Node(int group, int kind, int code = -1)
    {
        // The hook sees each node's group, kind and line before it is allocated, the same line the
        // node gets.
        if (ParseTraceHook != nullptr)
            ParseTraceHook(group, kind, Line());
        // The node takes the scanner's current line, so where Node is called relative to Peek
        // decides its line: made before a peek it gets the last shifted token's line, after one
        // the look-ahead's.
        GSTreeNode* node = unit_->NewNode(group, kind, Line(), code);
        // A failed allocation counts one error and aborts with 1.
        if (node == nullptr) {
            Print(unit_, "Internal compiler error.");
            ++unit_->errorCount;
            throw ParseAbort{1};
        }
        return node;
    }

    const char* CopyText(const char* text, size_t length)
    {
        const char* copy = unit_->CopyText(text, length);
        if (copy == nullptr) {
            Print(unit_, "Internal compiler error.");
            ++unit_->errorCount;
            throw ParseAbort{1};
        }
        return copy;
    }

    // ---- declarations ----
    GSTreeNode* ParseProgram()
    {
        ListBuilder list;
        // Includes may only come first; the list is reduced after each one, leaving one stack
        // entry.
        if (Peek() == KEYWORD_INCLUDE) {
            int base = depth_;
            while (Peek() == KEYWORD_INCLUDE) {
                list.Append(ParseInclude());
                Reduced(base);
            }
        }
        int base = depth_;
        // At least one class is required: a file of only includes, or an empty one, fails in
        // ParseClass on the end token.
        do {
            GSTreeNode* declaration = ParseClass();
            // With a class sink each class is handed over together with the includes and left out
            // of the root, which then holds the includes only.
            if (unit_->classSink != nullptr) {
                unit_->classSink->TakeClass(list.first, declaration);
            } else {
                list.Append(declaration);
            }
            Reduced(base);
        } while (Peek() != TOKEN_END);
        return list.first;
    }

    GSTreeNode* ParseInclude()
    {
        int base = depth_;
        Shift();
        Expect(CONSTANT_STRING);
        // The decoded name is lower-cased, so "Lib.gs" and "lib.gs" include the same file; both
        // nodes are made right after the string token, so they get its line.
        std::string name = Utils::DecodeStringLiteral(text_, length_, false);
        name = Zel::AsciiLowerCopy(name);
        GSTreeNode* file = Node(GROUP_DECLARATION, DECL_NAME);
        file->text = CopyText(name.data(), name.size());
        GSTreeNode* include = Node(GROUP_DECLARATION, DECL_INCLUDE);
        include->child[0] = file;
        Reduced(base);
        return include;
    }

    uint32_t ParseSpecifiers()
    {
        int base = depth_;
        // Each specifier ORs in its bit, and repeating one sets the same bit again; each shift
        // reduces the list to one entry, as a left-recursive rule would.
        uint32_t bits = 0;
        while (IsSpecifier(Peek())) {
            bits |= SpecifierBit(la_);
            Shift();
            Reduced(base);
        }
        return bits;
    }

    GSTreeNode* ParseIdentifier()
    {
        if (Peek() != IDENTIFIER)
            SyntaxError();
        Shift();
        // The identifier is an expression node first; AsName retags it in place where it names a
        // declaration.
        GSTreeNode* node = Node(GROUP_EXPRESSION, EXPR_IDENTIFIER);
        node->text = CopyText(text_, length_);
        return node;
    }

    static GSTreeNode* AsName(GSTreeNode* identifier)
    {
        // Retags the same node, keeping its text, line and links.
        identifier->group = GROUP_DECLARATION;
        identifier->kind = DECL_NAME;
        return identifier;
    }

    GSTreeNode* ParseClass()
    {
        int base = depth_;
        // Grammar: specifiers, class, name, an optional isclass with a comma list of bases, then a
        // braced body that may be empty, and a closing ';'.
        uint32_t flags = 0;
        if (IsSpecifier(Peek()))
            flags = ParseSpecifiers();
        Expect(KEYWORD_CLASS);
        GSTreeNode* name = AsName(ParseIdentifier());
        ListBuilder bases;
        if (Peek() == KEYWORD_ISCLASS) {
            Shift();
            int listBase = depth_;
            bases.Append(AsName(ParseIdentifier()));
            while (Peek() == ',') {
                Shift();
                bases.Append(AsName(ParseIdentifier()));
                Reduced(listBase);
            }
        }
        Expect('{');
        ListBuilder declarations;
        if (Peek() != '}') {
            int listBase = depth_;
            do {
                declarations.Append(ParseDeclaration(true));
                Reduced(listBase);
            } while (Peek() != '}');
        }
        // Consumes the '}' the loop peeked; the class node is made after the ';', so it carries
        // that line.
        Shift();
        Expect(';');
        GSTreeNode* node = Node(GROUP_DECLARATION, DECL_CLASS);
        node->child[0] = name;
        node->child[1] = bases.first;
        node->child[2] = declarations.first;
        node->flags |= flags;
        Reduced(base);
        return node;
    }

    // A primitive type keyword that was just shifted, with an optional [].
    GSTreeNode* FinishPrimitiveType(int token)
    {
        // Made right after the keyword is shifted, so it carries the keyword's line; callers peek
        // for a following [] themselves and add 6 to the code.
        GSTreeNode* type = Node(GROUP_DECLARATION, DECL_TYPE, PrimitiveCode(token));
        return type;
    }

    GSTreeNode* ParseTypeSpecifier()
    {
        int base = depth_;
        int token = Peek();
        if (IsPrimitive(token)) {
            Shift();
            GSTreeNode* type = FinishPrimitiveType(token);
            if (Peek() == SYMBOL_OP_DIM) {
                Shift();
                // The array form's code is the element's code plus 6: the code 1 becomes 7.
                type->code += 6;
            }
            Reduced(base);
            return type;
        }
        if (token != IDENTIFIER)
            SyntaxError();
        GSTreeNode* name = AsName(ParseIdentifier());
        // A class type needs a peek for [] before its node is made, so it gets the look-ahead's
        // line, unlike a primitive type.
        return FinishClassType(base, name);
    }

    // type_specifier: identifier | identifier SYMBOL_OP_DIM, the name consumed.
    GSTreeNode* FinishClassType(int base, GSTreeNode* name)
    {
        // The name is already shifted, so the caller passes the base from before it.
        int code = TYPE_OBJECT;
        if (Peek() == SYMBOL_OP_DIM) {
            Shift();
            code = TYPE_OBJECT_ARRAY;
        }
        GSTreeNode* type = Node(GROUP_DECLARATION, DECL_TYPE, code);
        type->child[0] = AsName(name);
        Reduced(base);
        return type;
    }

    // A declaration of a class body (member) or a statement list (local).
    GSTreeNode* ParseDeclaration(bool member)
    {
        int base = depth_;
        uint32_t flags = 0;
        int token = Peek();
        // Only a member may carry specifiers or be a function; locals come here only from
        // ParseStatement, after a primitive type keyword.
        if (member && IsSpecifier(token)) {
            flags = ParseSpecifiers();
            token = Peek();
        }
        if (!IsPrimitive(token) && token != IDENTIFIER)
            SyntaxError();
        GSTreeNode* type = ParseTypeSpecifier();
        GSTreeNode* name = ParseIdentifier();
        // A '(' after a member's name makes it a function; a member variable gets
        // FLAG_MEMBER_DECLARATION, a function only its specifiers.
        if (member && Peek() == '(')
            return ParseFunctionRest(base, flags, type, AsName(name));
        return ParseVariablesRest(base, flags | (member ? uint32_t(FLAG_MEMBER_DECLARATION) : 0u), type, name);
    }

    GSTreeNode* ParseVariablesRest(int base, uint32_t flags, GSTreeNode* type, GSTreeNode* firstName)
    {
        // The first name was shifted already, so its declarator starts one entry below: with depth
        // 5 after the name the list base is 4, and Reduced(4) leaves 5.
        int listBase = depth_ - 1;
        ListBuilder declarators;
        declarators.Append(ParseDeclaratorRest(listBase, firstName));
        while (Peek() == ',') {
            Shift();
            int itemBase = depth_;
            declarators.Append(ParseDeclaratorRest(itemBase, ParseIdentifier()));
            Reduced(listBase);
        }
        Expect(';');
        GSTreeNode* node = Node(GROUP_DECLARATION, DECL_VARIABLES);
        node->child[0] = type;
        node->child[1] = declarators.first;
        node->flags |= flags;
        Reduced(base);
        return node;
    }

    GSTreeNode* ParseDeclaratorRest(int base, GSTreeNode* name)
    {
        GSTreeNode* value = nullptr;
        if (Peek() == '=') {
            Shift();
            // An initializer is a logical-or expression, with no assignment or comma, so "int a =
            // b = c;" fails at the second '=' where ';' is expected.
            value = ParseLogicalOr();
        }
        GSTreeNode* node = Node(GROUP_DECLARATION, DECL_DECLARATOR);
        node->child[0] = AsName(name);
        node->child[1] = value;
        Reduced(base);
        return node;
    }

    GSTreeNode* ParseFunctionRest(int base, uint32_t flags, GSTreeNode* type, GSTreeNode* name)
    {
        Shift();  // (
        ListBuilder parameters;
        int token = Peek();
        // "(void)" means no parameters; "void" followed by anything but ')' starts a first
        // parameter of type void or void[].
        if (token == KEYWORD_VOID) {
            int listBase = depth_;
            Shift();
            if (Peek() != ')') {
                // "void" begins a parameter's type after all.
                GSTreeNode* voidType = FinishPrimitiveType(KEYWORD_VOID);
                if (Peek() == SYMBOL_OP_DIM) {
                    Shift();
                    voidType->code += 6;
                }
                Reduced(listBase);
                parameters.Append(ParseParameterRest(listBase, voidType));
                ParseMoreParameters(listBase, &parameters);
            }
        } else if (token != ')') {
            int listBase = depth_;
            parameters.Append(ParseParameter());
            ParseMoreParameters(listBase, &parameters);
        }
        Expect(')');
        GSTreeNode* node = nullptr;
        // A prototype ends at ';' and a definition is a braced body flagged as a function body;
        // anything else is a syntax error, so node is never null below.
        if (Peek() == ';') {
            Shift();
            node = Node(GROUP_DECLARATION, DECL_PROTOTYPE);
        } else if (la_ == '{') {
            GSTreeNode* body = ParseCompound();
            body->flags |= FLAG_FUNCTION_BODY;
            node = Node(GROUP_DECLARATION, DECL_FUNCTION);
            node->child[3] = body;
        } else {
            SyntaxError();
        }
        node->child[0] = type;
        node->child[1] = name;
        node->child[2] = parameters.first;
        node->flags |= flags;
        Reduced(base);
        return node;
    }

    void ParseMoreParameters(int listBase, ListBuilder* parameters)
    {
        while (Peek() == ',') {
            // Each further parameter reduces the list back to one entry.
            Shift();
            parameters->Append(ParseParameter());
            Reduced(listBase);
        }
    }

    GSTreeNode* ParseParameter()
    {
        int base = depth_;
        return ParseParameterRest(base, ParseTypeSpecifier());
    }

    GSTreeNode* ParseParameterRest(int base, GSTreeNode* type)
    {
        // The parameter node follows the name token with no peek, so it carries the name's line.
        GSTreeNode* name = AsName(ParseIdentifier());
        GSTreeNode* node = Node(GROUP_DECLARATION, DECL_PARAMETER);
        node->child[0] = type;
        node->child[1] = name;
        Reduced(base);
        return node;
    }

    // ---- statements ----
    GSTreeNode* ParseCompound()
    {
        int base = depth_;
        Expect('{');
        ListBuilder statements;
        // Statements that parse to null (an empty ';') are dropped by the list; the block node is
        // made after '}', carrying its line.
        if (Peek() != '}') {
            int listBase = depth_;
            do {
                statements.Append(ParseStatement());
                Reduced(listBase);
            } while (Peek() != '}');
        }
        Shift();
        GSTreeNode* node = Node(GROUP_STATEMENT, STMT_BLOCK);
        node->child[0] = statements.first;
        Reduced(base);
        return node;
    }

    GSTreeNode* Jump(int kind)
    {
        // For continue and break: the keyword, then ';', with the node made on the ';'.
        int base = depth_;
        Shift();
        Expect(';');
        GSTreeNode* node = Node(GROUP_STATEMENT, kind);
        Reduced(base);
        return node;
    }

    GSTreeNode* ParseStatement()
    {
        int base = depth_;
        int token = Peek();
        switch (token) {
        case '{':
            return ParseCompound();
        case ';':
            // An empty statement makes no node.
            Shift();
            Reduced(base);
            return nullptr;
        case KEYWORD_IF:
            return ParseIf();
        case KEYWORD_SWITCH:
            return ParseSwitch();
        case KEYWORD_WAIT:
            return ParseWait();
        case KEYWORD_WHILE:
            return ParseWhile();
        case KEYWORD_FOR:
            return ParseFor();
        case KEYWORD_GOTO: {
            Shift();
            GSTreeNode* label = AsName(ParseIdentifier());
            Expect(';');
            GSTreeNode* node = Node(GROUP_STATEMENT, STMT_GOTO);
            node->child[0] = label;
            Reduced(base);
            return node;
        }
        case KEYWORD_CONTINUE:
            return Jump(STMT_CONTINUE);
        case KEYWORD_BREAK:
            return Jump(STMT_BREAK);
        case KEYWORD_RETURN: {
            Shift();
            GSTreeNode* value = nullptr;
            if (Peek() != ';')
                value = ParseExpression(nullptr);
            Expect(';');
            GSTreeNode* node = Node(GROUP_STATEMENT, STMT_RETURN);
            node->child[0] = value;
            Reduced(base);
            return node;
        }
        case KEYWORD_CASE: {
            // The case node's next holds its statement, so "case 1: case 2: x;" becomes the chain
            // case 1, case 2, x in the enclosing list.
            Shift();
            GSTreeNode* value = ParseLogicalOr();
            Expect(':');
            GSTreeNode* statement = ParseStatement();
            GSTreeNode* node = Node(GROUP_STATEMENT, STMT_CASE);
            node->child[0] = value;
            node->next = statement;
            Reduced(base);
            return node;
        }
        case KEYWORD_DEFAULT: {
            Shift();
            Expect(':');
            GSTreeNode* statement = ParseStatement();
            GSTreeNode* node = Node(GROUP_STATEMENT, STMT_DEFAULT);
            node->next = statement;
            Reduced(base);
            return node;
        }
        case KEYWORD_ON:
            return ParseOn();
        default:
            break;
        }
        // A primitive keyword at statement start can only begin a local declaration.
        if (IsPrimitive(token))
            return ParseDeclaration(false);
        if (token == IDENTIFIER) {
            // An identifier at statement start is read before the choice: the token after it
            // decides a label (':'), a class-typed declaration (an identifier or []), or an
            // expression that starts with it.
            GSTreeNode* identifier = ParseIdentifier();
            int next = Peek();
            if (next == ':') {
                Shift();
                GSTreeNode* statement = ParseStatement();
                GSTreeNode* node = Node(GROUP_STATEMENT, STMT_LABEL);
                node->child[0] = AsName(identifier);
                node->next = statement;
                Reduced(base);
                return node;
            }
            if (next == IDENTIFIER || next == SYMBOL_OP_DIM) {
                // For example "Foo a;" and "Foo[] a;"; the type node is made after that peek.
                GSTreeNode* type = FinishClassType(base, identifier);
                GSTreeNode* name = ParseIdentifier();
                return ParseVariablesRest(base, 0, type, name);
            }
            // The identifier is passed on and counts as one stack entry already held.
            return FinishExpressionStatement(base, ParseExpression(identifier));
        }
        return FinishExpressionStatement(base, ParseExpression(nullptr));
    }

    GSTreeNode* FinishExpressionStatement(int base, GSTreeNode* expression)
    {
        Expect(';');
        // Every element is marked, the last too, since a statement's value is discarded.
        MarkList(expression, true);
        Reduced(base);
        return expression;
    }

    // expression_statement: ';' (no node) | expression ';'
    GSTreeNode* ParseExpressionStatement()
    {
        // Used by the for header, where an empty part parses to null.
        int base = depth_;
        if (Peek() == ';') {
            Shift();
            Reduced(base);
            return nullptr;
        }
        return FinishExpressionStatement(base, ParseExpression(nullptr));
    }

    GSTreeNode* ParseCondition()
    {
        // The parentheses make no node; the condition is the expression's list.
        Expect('(');
        GSTreeNode* condition = ParseExpression(nullptr);
        Expect(')');
        return condition;
    }

    GSTreeNode* ParseIf()
    {
        int base = depth_;
        Shift();
        GSTreeNode* condition = ParseCondition();
        GSTreeNode* then = ParseStatement();
        GSTreeNode* otherwise = nullptr;
        // The else goes to the innermost if, which peeks for it first; with no else the node is
        // made after that peek and carries the next token's line.
        if (Peek() == KEYWORD_ELSE) {
            Shift();
            otherwise = ParseStatement();
        }
        GSTreeNode* node = Node(GROUP_STATEMENT, STMT_IF);
        node->child[0] = condition;
        node->child[1] = then;
        node->child[2] = otherwise;
        Reduced(base);
        return node;
    }

    GSTreeNode* ParseSwitch()
    {
        int base = depth_;
        Shift();
        GSTreeNode* expression = ParseCondition();
        // A switch body must be a block.
        if (Peek() != '{')
            SyntaxError();
        GSTreeNode* block = ParseCompound();
        GSTreeNode* node = Node(GROUP_STATEMENT, STMT_SWITCH);
        node->child[0] = expression;
        node->child[1] = block;
        Reduced(base);
        return node;
    }

    GSTreeNode* ParseWait()
    {
        int base = depth_;
        Shift();
        // wait takes empty parentheses and then a block.
        Expect('(');
        Expect(')');
        if (Peek() != '{')
            SyntaxError();
        GSTreeNode* block = ParseCompound();
        GSTreeNode* node = Node(GROUP_STATEMENT, STMT_WAIT);
        node->child[0] = block;
        Reduced(base);
        return node;
    }

    GSTreeNode* ParseWhile()
    {
        int base = depth_;
        Shift();
        GSTreeNode* condition = ParseCondition();
        GSTreeNode* body = ParseStatement();
        GSTreeNode* node = Node(GROUP_STATEMENT, STMT_WHILE);
        node->child[0] = condition;
        node->child[1] = body;
        Reduced(base);
        return node;
    }

    GSTreeNode* ParseFor()
    {
        int base = depth_;
        Shift();
        Expect('(');
        GSTreeNode* init = ParseExpressionStatement();
        GSTreeNode* condition = ParseExpressionStatement();
        // Both header parts were marked as discarded; the condition's last element is unmarked so
        // its value is tested: in "for (; a, b;)" only a stays marked.
        if (condition != nullptr)
            LastOf(condition)->flags &= ~FLAG_VALUE_NOT_USED;
        GSTreeNode* step = nullptr;
        if (Peek() != ')') {
            step = ParseExpression(nullptr);
            MarkList(step, true);
        }
        Expect(')');
        GSTreeNode* body = ParseStatement();
        GSTreeNode* node = Node(GROUP_STATEMENT, STMT_FOR);
        node->child[0] = init;
        node->child[1] = condition;
        node->child[2] = body;
        // The step is stored in child 3, after the body.
        node->child[3] = step;
        Reduced(base);
        return node;
    }

    GSTreeNode* ParseOn()
    {
        int base = depth_;
        Shift();
        // Major and minor must be literal constants; the optional message is a unary expression,
        // and the statement hangs on next as a case's does.
        GSTreeNode* major = ParseConstant();
        Expect(',');
        GSTreeNode* minor = ParseConstant();
        GSTreeNode* message = nullptr;
        if (Peek() == ',') {
            Shift();
            message = ParseUnary();
        }
        Expect(':');
        GSTreeNode* statement = ParseStatement();
        GSTreeNode* node = Node(GROUP_STATEMENT, STMT_ON);
        node->child[0] = major;
        node->child[1] = minor;
        node->child[2] = message;
        node->next = statement;
        Reduced(base);
        return node;
    }

    // ---- expressions ----
    // expression: a comma list of assignment expressions. Every element but the
    // last is marked value-not-used, so that no value is left behind.
    GSTreeNode* ParseExpression(GSTreeNode* first)
    {
        // With an identifier already shifted, the list's base is one entry below the current
        // depth.
        int base = first ? depth_ - 1 : depth_;
        ListBuilder list;
        list.Append(ParseAssignment(first));
        while (Peek() == ',') {
            // Marked before the next element is appended, so only the last element of "a, b, c"
            // keeps its value.
            list.tail->flags |= FLAG_VALUE_NOT_USED;
            Shift();
            list.Append(ParseAssignment(nullptr));
            Reduced(base);
        }
        return list.first;
    }

    GSTreeNode* ParseAssignment(GSTreeNode* first)
    {
        int base = first ? depth_ - 1 : depth_;
        bool unary = true;
        // unary tells whether the left side is a plain unary expression; only then may '=' follow,
        // so "a + b = c" is a syntax error.
        GSTreeNode* left = ParseBinary(1, first, &unary);
        if (Peek() != '=')
            return left;
        if (!unary)
            SyntaxError();
        Shift();
        // The recursion makes '=' group to the right: "a = b = c" is a = (b = c), the outer node
        // made after the inner.
        GSTreeNode* right = ParseAssignment(nullptr);
        GSTreeNode* node = Node(GROUP_EXPRESSION, EXPR_OPERATOR, OP_ASSIGN);
        node->child[0] = left;
        node->child[1] = right;
        Reduced(base);
        return node;
    }

    // constant_expression: logical_or_expression.
    GSTreeNode* ParseLogicalOr()
    {
        bool unary = true;
        // The top of the binary chain, without assignment or comma lists.
        return ParseBinary(1, nullptr, &unary);
    }

    // Binary operators of binding strength `minimum` and above, grouping to
    // the left. `unary` stays true when the result is a plain unary_expression.
    GSTreeNode* ParseBinary(int minimum, GSTreeNode* first, bool* unary)
    {
        // Precedence climbing: the right operand is parsed at strength + 1, so equal operators
        // group left; in "a - b - c" the right side stops at the second '-', giving (a - b) - c.
        int base = first ? depth_ - 1 : depth_;
        GSTreeNode* left = ParseCast(first, unary);
        for (;;) {
            int strength = Precedence(Peek());
            if (strength == 0 || strength < minimum)
                return left;
            int code = BinaryCode(la_);
            Shift();
            bool ignored = true;
            GSTreeNode* right = ParseBinary(strength + 1, nullptr, &ignored);
            // The operator node is made after the look-ahead that ended the right operand was
            // peeked, so it carries that token's line.
            GSTreeNode* node = Node(GROUP_EXPRESSION, EXPR_OPERATOR, code);
            node->child[0] = left;
            node->child[1] = right;
            left = node;
            *unary = false;
            Reduced(base);
        }
    }

    GSTreeNode* ParseCast(GSTreeNode* first, bool* unary)
    {
        if (first != nullptr)
            return ParsePostfix(first, depth_ - 1);
        int base = depth_;
        int token = Peek();
        // A '(' starts a cast only when a primitive type keyword follows; "(x)" and "(Foo)" are
        // parenthesized expressions, which postfix operators may follow.
        if (token == '(') {
            Shift();
            int inner = Peek();
            if (!IsPrimitive(inner)) {
                GSTreeNode* expression = ParseExpression(nullptr);
                Expect(')');
                Reduced(base);
                return ParsePostfix(expression, base);
            }
            Shift();
            GSTreeNode* type = FinishPrimitiveType(inner);
            // The type keyword reduces to a type, so '(' and the type make two entries above the
            // base.
            Reduced(base + 1);
            if (Peek() == SYMBOL_OP_DIM) {
                Shift();
                type->code += 6;
            }
            Expect(')');
            bool ignored = true;
            // The operand is itself a cast expression, so "(int)(float)x" nests two casts.
            return FinishCast(base, type, ParseCast(nullptr, &ignored), unary);
        }
        if (token == KEYWORD_CAST) {
            // cast<Type> takes any type specifier, class types included.
            Shift();
            Expect('<');
            GSTreeNode* type = ParseTypeSpecifier();
            Expect('>');
            bool ignored = true;
            return FinishCast(base, type, ParseCast(nullptr, &ignored), unary);
        }
        return ParseUnary();
    }

    GSTreeNode* FinishCast(int base, GSTreeNode* type, GSTreeNode* operand, bool* unary)
    {
        // The operand goes in child 0 and the type in child 1; a cast is not a unary expression,
        // so it cannot be assigned to.
        GSTreeNode* node = Node(GROUP_EXPRESSION, EXPR_OPERATOR, OP_CAST);
        node->child[0] = operand;
        node->child[1] = type;
        *unary = false;
        Reduced(base);
        return node;
    }

    GSTreeNode* ParseUnary()
    {
        int base = depth_;
        int token = Peek();
        // ++ and -- take a unary operand, so "++(int)x" fails inside the parentheses, while + - ~
        // ! take a cast expression and "-(int)x" parses.
        if (token == SYMBOL_INC || token == SYMBOL_DEC) {
            Shift();
            GSTreeNode* operand = ParseUnary();
            GSTreeNode* node = Node(GROUP_EXPRESSION, EXPR_OPERATOR, token == SYMBOL_INC ? OP_PRE_INC : OP_PRE_DEC);
            node->child[0] = operand;
            Reduced(base);
            return node;
        }
        if (token == '+' || token == '-' || token == '~' || token == '!') {
            Shift();
            int code = token == '+' ? OP_PLUS : token == '-' ? OP_NEGATE : token == '~' ? OP_COMPLEMENT : OP_NOT;
            GSTreeNode* node = Node(GROUP_EXPRESSION, EXPR_OPERATOR, code);
            bool ignored = true;
            node->child[0] = ParseCast(nullptr, &ignored);
            Reduced(base);
            return node;
        }
        return ParsePostfix(ParsePrimary(), base);
    }

    GSTreeNode* ParsePrimary()
    {
        int base = depth_;
        int token = Peek();
        GSTreeNode* node = nullptr;
        switch (token) {
        case IDENTIFIER:
            return ParseIdentifier();
        case KEYWORD_ME:
            Shift();
            node = Node(GROUP_EXPRESSION, EXPR_ME);
            break;
        case KEYWORD_NULL:
            Shift();
            node = Node(GROUP_EXPRESSION, EXPR_NULL);
            break;
        case KEYWORD_NEW:
            return ParseNew();
        // Reached from ++, -- and the on statement's message, which skip ParseCast; the inner
        // expression is returned with no node for the parentheses.
        case '(': {
            Shift();
            GSTreeNode* expression = ParseExpression(nullptr);
            Expect(')');
            Reduced(base);
            return expression;
        }
        default:
            if (!IsConstant(token))
                SyntaxError();
            return ParseConstant();
        }
        Reduced(base);
        return node;
    }

    GSTreeNode* ParseConstant()
    {
        int base = depth_;
        int token = Peek();
        if (!IsConstant(token))
            SyntaxError();
        Shift();
        // Every constant starts as CONST_INT; the other kinds change the code below.
        GSTreeNode* node = Node(GROUP_EXPRESSION, EXPR_CONSTANT, CONST_INT);
        switch (token) {
        case CONSTANT_HEX: {
            // Hex digits after "0x"; values above 0x7FFFFFFF saturate.
            uint64_t value = 0;
            // Digits after the two-character prefix; letters are lower-cased by OR 0x20, so 'A'
            // and 'a' both give 10.
            for (size_t i = 2; i < length_; ++i) {
                char c = text_[i];
                int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
                value = value * 16 + static_cast<uint64_t>(digit);
                // Past the int range the value is pinned at 0x80000000, which keeps the 64-bit
                // arithmetic from overflowing; the final clamp turns it into 0x7FFFFFFF, so
                // 0xFFFFFFFF reads as 2147483647.
                if (value > 0x7FFFFFFF)
                    value = 0x80000000;
            }
            node->bits = static_cast<uint32_t>(value > 0x7FFFFFFF ? 0x7FFFFFFF : value);
            break;
        }
        case CONSTANT_INT: {
            // Decimal digits; overflow saturates at the largest int.
            uint64_t value = 0;
            for (size_t i = 0; i < length_; ++i) {
                // The same pinning: "3000000000" reads as 2147483647. No sign is read here; "-5"
                // is a negation node over the constant 5.
                value = value * 10 + static_cast<uint64_t>(text_[i] - '0');
                if (value > 0x7FFFFFFF)
                    value = 0x80000000;
            }
            node->bits = static_cast<uint32_t>(value > 0x7FFFFFFF ? 0x7FFFFFFF : value);
            break;
        }
        case CONSTANT_CHAR: {
            std::string decoded = Utils::DecodeStringLiteral(text_, length_, true);
            int8_t first = decoded.empty() ? 0 : static_cast<int8_t>(decoded[0]);
            // Only the first decoded byte counts, sign-extended: a byte 0xE9 gives bits
            // 0xFFFFFFE9; an empty literal gives 0.
            node->bits = static_cast<uint32_t>(static_cast<int32_t>(first));
            break;
        }
        case CONSTANT_FLOAT: {
            size_t length = length_;
            // A trailing 'f' is dropped before from_chars, and on a parse failure value keeps its
            // 0; the double is then narrowed to float.
            if (length > 0 && text_[length - 1] == 'f')
                --length;
            double value = 0;
            std::from_chars(text_, text_ + length, value);
            node->code = CONST_FLOAT;
            node->SetFloat(static_cast<float>(value));
            break;
        }
        case CONSTANT_STRING: {
            std::string decoded = Utils::DecodeStringLiteral(text_, length_, true);
            node->code = CONST_STRING;
            node->text = CopyText(decoded.data(), decoded.size());
            break;
        }
        case KEYWORD_TRUE:
            node->code = CONST_BOOL;
            node->bits = 1;
            break;
        // Only false reaches here, as IsConstant was checked.
        default:
            node->code = CONST_BOOL;
            node->bits = 0;
            break;
        }
        Reduced(base);
        return node;
    }

    GSTreeNode* ParseArguments()
    {
        int listBase = depth_;
        ListBuilder arguments;
        // Each argument is an assignment expression, so commas separate arguments instead of
        // forming a comma expression.
        arguments.Append(ParseAssignment(nullptr));
        while (Peek() == ',') {
            Shift();
            arguments.Append(ParseAssignment(nullptr));
            Reduced(listBase);
        }
        return arguments.first;
    }

    GSTreeNode* ParseNew()
    {
        int base = depth_;
        Shift();
        int token = Peek();
        GSTreeNode* type = nullptr;
        GSTreeNode* className = nullptr;
        // A primitive type node is made right after its keyword, and Reduced leaves 'new' and the
        // type; a class type node waits until after the ')' or ']' and takes that line.
        if (IsPrimitive(token)) {
            Shift();
            type = FinishPrimitiveType(token);
            Reduced(base + 1);
        } else if (token == IDENTIFIER) {
            className = AsName(ParseIdentifier());
        } else {
            SyntaxError();
        }
        GSTreeNode* count = nullptr;
        GSTreeNode* arguments = nullptr;
        bool brackets = false;
        // new needs either an argument list, possibly empty, or a bracketed count, which is a full
        // comma expression.
        if (Peek() == '(') {
            Shift();
            if (Peek() != ')')
                arguments = ParseArguments();
            Expect(')');
        } else if (la_ == '[') {
            Shift();
            count = ParseExpression(nullptr);
            Expect(']');
            brackets = true;
        } else {
            SyntaxError();
        }
        if (className != nullptr) {
            type = Node(GROUP_DECLARATION, DECL_TYPE, brackets ? TYPE_OBJECT_ARRAY : TYPE_OBJECT);
            type->child[0] = className;
        } else if (brackets) {
            // A count makes the type an array: TYPE_OBJECT_ARRAY for a class, the primitive code
            // plus 6 otherwise.
            type->code += 6;
        }
        GSTreeNode* node = Node(GROUP_EXPRESSION, EXPR_OPERATOR, OP_NEW);
        node->child[0] = type;
        node->child[1] = count;
        node->child[2] = arguments;
        Reduced(base);
        return node;
    }

    GSTreeNode* ParsePostfix(GSTreeNode* value, int base)
    {
        // Postfix operators apply left to right, each node wrapping the one before: "a.b(c)[d]" is
        // an index of a call of a member.
        for (;;) {
            GSTreeNode* node = nullptr;
            switch (Peek()) {
            case '[': {
                Shift();
                GSTreeNode* low = nullptr;
                GSTreeNode* high = nullptr;
                bool range = false;
                // Forms: "[i]" indexes; "[lo, hi]", "[lo,]" and "[, hi]" are ranges whose missing
                // bound is null; "[,]" fails since a bound must follow the leading comma.
                if (Peek() == ',') {
                    Shift();
                    range = true;
                    high = ParseAssignment(nullptr);
                } else {
                    low = ParseAssignment(nullptr);
                    if (Peek() == ',') {
                        Shift();
                        range = true;
                        if (Peek() != ']')
                            high = ParseAssignment(nullptr);
                    }
                }
                Expect(']');
                node = Node(GROUP_EXPRESSION, EXPR_OPERATOR, range ? OP_RANGE : OP_INDEX);
                node->child[0] = value;
                node->child[1] = low;
                if (range)
                    node->child[2] = high;
                break;
            }
            case '(': {
                Shift();
                GSTreeNode* arguments = nullptr;
                if (Peek() != ')')
                    arguments = ParseArguments();
                Expect(')');
                node = Node(GROUP_EXPRESSION, EXPR_CALL);
                node->child[0] = value;
                node->child[1] = arguments;
                break;
            }
            case '.': {
                Shift();
                int token = Peek();
                // After '.', size(), isclass(Name) and copy(expr) are built-in forms; any other
                // identifier is a member name, retagged EXPR_MEMBER_NAME.
                if (token == KEYWORD_SIZE) {
                    Shift();
                    Expect('(');
                    Expect(')');
                    node = Node(GROUP_EXPRESSION, EXPR_OPERATOR, OP_SIZE);
                    node->child[0] = value;
                } else if (token == KEYWORD_ISCLASS) {
                    Shift();
                    Expect('(');
                    GSTreeNode* name = AsName(ParseIdentifier());
                    Expect(')');
                    node = Node(GROUP_EXPRESSION, EXPR_OPERATOR, OP_ISCLASS);
                    node->child[0] = value;
                    node->child[1] = name;
                } else if (token == KEYWORD_COPY) {
                    Shift();
                    Expect('(');
                    GSTreeNode* source = ParseAssignment(nullptr);
                    Expect(')');
                    node = Node(GROUP_EXPRESSION, EXPR_OPERATOR, OP_COPY);
                    node->child[0] = value;
                    node->child[1] = source;
                } else if (token == IDENTIFIER) {
                    GSTreeNode* member = ParseIdentifier();
                    member->kind = EXPR_MEMBER_NAME;
                    node = Node(GROUP_EXPRESSION, EXPR_OPERATOR, OP_MEMBER);
                    node->child[0] = value;
                    node->child[1] = member;
                } else {
                    SyntaxError();
                }
                break;
            }
            case SYMBOL_INC:
            case SYMBOL_DEC: {
                // la_ still holds the operator here, read before Shift empties it.
                int code = la_ == SYMBOL_INC ? OP_POST_INC : OP_POST_DEC;
                Shift();
                node = Node(GROUP_EXPRESSION, EXPR_OPERATOR, code);
                node->child[0] = value;
                break;
            }
            default:
                return value;
            }
            value = node;
            Reduced(base);
        }
    }

    FlexLexer* scanner_;
    GSCompileUnit* unit_;
    // la_ is the held look-ahead or kNoToken, with laText_ and laLength_ its text; text_ and
    // length_ are the text of the last shifted token.
    int la_ = kNoToken;
    const char* laText_ = "";
    size_t laLength_ = 0;
    const char* text_ = "";
    size_t length_ = 0;
    int depth_ = 1;  // the parser stack holds its start state
};

struct ParseJob {
    FlexLexer* scanner;
    GSCompileUnit* unit;
    // Starts at 1 in Parse and is set by Run.
    int result;
};

void RunParseJob(void* argument)
{
    // The parser is built and run on the thread that executes the job.
    ParseJob* job = static_cast<ParseJob*>(argument);
    Parser parser(job->scanner, job->unit);
    job->result = parser.Run();
}

}  // namespace

// An optional observer of node creation, called with each node's group, kind and line; null means
// no tracing.
void (*ParseTraceHook)(int group, int kind, int line) = nullptr;

int Parse()
{
    // The unit and scanner come from the shared compiler state, put there by the caller
    // (LoadAndParse or ParseOnly); with no unit nothing can be reported, so 1 returns silently,
    // and with no scanner a parse error is printed.
    CompilerState& state = State();
    if (state.currentUnit == nullptr)
        return 1;
    if (state.currentScanner == nullptr) {
        Print(state.currentUnit, "%s", "parse error");
        return 1;
    }
    // Deep sources need the parse thread's large stack.
    ParseJob job{state.currentScanner, state.currentUnit, 1};
    // job lives on this stack and its result is read as soon as the call returns: 0, 1 or 2.
    RunOnParseThread(RunParseJob, &job);
    return job.result;
}

}  // namespace GSCompiler
