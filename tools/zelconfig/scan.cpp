#include "tools/zelconfig/scan.h"

#include <cctype>

#include "zel/format.h"

namespace zelconfig {
namespace {

bool IdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

int LineOf(std::string_view s, size_t pos) {
  int line = 1;
  for (size_t i = 0; i < pos && i < s.size(); ++i) line += s[i] == '\n';
  return line;
}

// Content of a plain (non-raw) literal body, escapes resolved for the common
// ones; enough to compare names.
std::string Unescape(std::string_view body) {
  std::string out;
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '\\' && i + 1 < body.size()) {
      const char c = body[++i];
      out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
    } else {
      out += body[i];
    }
  }
  return out;
}

}  // namespace

zel::Result<std::vector<Token>> Lex(std::string_view s) {
  std::vector<Token> out;
  std::string brackets;
  std::vector<size_t> bracketAt;
  bool lineStart = true;
  size_t i = 0;
  auto push = [&](Token::Kind kind, size_t begin, size_t end, std::string value = {}) {
    out.push_back({kind, begin, end, s.substr(begin, end - begin), std::move(value)});
  };
  while (i < s.size()) {
    const char c = s[i];
    if (c == '\n') {
      lineStart = true;
      ++i;
      continue;
    }
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
      while (i < s.size() && s[i] != '\n') ++i;
      continue;
    }
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      const size_t end = s.find("*/", i + 2);
      if (end == std::string_view::npos) {
        return zel::Errorf("line %d: unterminated comment", LineOf(s, i));
      }
      i = end + 2;
      continue;
    }
    if (c == '#' && lineStart) {
      while (i < s.size() && s[i] != '\n') {
        if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
        ++i;
      }
      continue;
    }
    lineStart = false;
    const size_t begin = i;
    if (IdentStart(c)) {
      while (i < s.size() && IdentChar(s[i])) ++i;
      const std::string_view word = s.substr(begin, i - begin);
      const bool prefix =
          word == "R" || word == "u8R" || word == "uR" || word == "UR" || word == "LR";
      if (prefix && i < s.size() && s[i] == '"') {
        const size_t open = s.find('(', i + 1);
        if (open == std::string_view::npos) {
          return zel::Errorf("line %d: unterminated raw string", LineOf(s, begin));
        }
        const std::string close = ")" + std::string(s.substr(i + 1, open - i - 1)) + "\"";
        const size_t end = s.find(close, open + 1);
        if (end == std::string_view::npos) {
          return zel::Errorf("line %d: unterminated raw string", LineOf(s, begin));
        }
        i = end + close.size();
        push(Token::kString, begin, i, std::string(s.substr(open + 1, end - open - 1)));
        continue;
      }
      const bool strPrefix = word == "u8" || word == "u" || word == "U" || word == "L";
      if (!(strPrefix && i < s.size() && (s[i] == '"' || s[i] == '\''))) {
        push(Token::kIdent, begin, i);
        continue;
      }
    }
    if (s[i] == '"' || s[i] == '\'') {
      const char quote = s[i++];
      const size_t bodyBegin = i;
      while (i < s.size() && s[i] != quote) {
        if (s[i] == '\n') break;
        if (s[i] == '\\') ++i;
        ++i;
      }
      if (i >= s.size() || s[i] != quote) {
        return zel::Errorf("line %d: unterminated %s literal", LineOf(s, begin),
                           quote == '"' ? "string" : "character");
      }
      const std::string value = Unescape(s.substr(bodyBegin, i - bodyBegin));
      ++i;
      push(quote == '"' ? Token::kString : Token::kChar, begin, i, value);
      continue;
    }
    if (std::isdigit(static_cast<unsigned char>(c)) ||
        (c == '.' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
      while (i < s.size() &&
             (IdentChar(s[i]) || s[i] == '.' || s[i] == '\'' ||
              ((s[i] == '+' || s[i] == '-') &&
               (s[i - 1] == 'e' || s[i - 1] == 'E' || s[i - 1] == 'p' || s[i - 1] == 'P')))) {
        ++i;
      }
      push(Token::kNumber, begin, i);
      continue;
    }
    if (c == ':' && i + 1 < s.size() && s[i + 1] == ':') {
      i += 2;
      push(Token::kPunct, begin, i);
      continue;
    }
    if (c == '(' || c == '[' || c == '{') {
      brackets += c;
      bracketAt.push_back(i);
    } else if (c == ')' || c == ']' || c == '}') {
      const char open = c == ')' ? '(' : c == ']' ? '[' : '{';
      if (brackets.empty() || brackets.back() != open) {
        return zel::Errorf("line %d: unbalanced '%c'", LineOf(s, i), c);
      }
      brackets.pop_back();
      bracketAt.pop_back();
    }
    ++i;
    push(Token::kPunct, begin, i);
  }
  if (!brackets.empty()) {
    return zel::Errorf("line %d: unclosed '%c'", LineOf(s, bracketAt.back()), brackets.back());
  }
  return out;
}

namespace {

struct Scope {
  bool isNamespace = false;
  std::vector<std::string> names;
};

class Scanner {
 public:
  Scanner(std::string_view source, const std::vector<Token>& tokens)
      : source_(source), t_(tokens) {}

  FileScan Run() {
    for (size_t i = 0; i < t_.size(); ++i) {
      if (Is(i, "namespace")) {
        i = Namespace(i);
        continue;
      }
      if (Is(i, "{")) {
        scopes_.push_back({});
        continue;
      }
      if (Is(i, "}")) {
        if (!scopes_.empty()) scopes_.pop_back();
        continue;
      }
      if (AtNamespaceScope() && (Is(i, "ComponentID") || Is(i, "ObjectName"))) Constant(i);
      if (Is(i, "zel") && Is(i + 1, "::") && Is(i + 2, "Inject") && Is(i + 3, "<")) Inject(i);
      if (Is(i, "zel") && Is(i + 1, "::") && Is(i + 2, "RegisterPlugin") && Is(i + 3, "(")) {
        Register(i + 4);
      }
    }
    if (component_.componentID.found || component_.objectName.found) {
      result_.components.push_back(component_);
    }
    return std::move(result_);
  }

 private:
  bool Is(size_t i, std::string_view text) const { return i < t_.size() && t_[i].text == text; }

  bool AtNamespaceScope() const {
    for (const Scope& s : scopes_) {
      if (!s.isNamespace) return false;
    }
    return true;
  }

  std::vector<std::string> Enclosing() const {
    std::vector<std::string> out;
    for (const Scope& s : scopes_) out.insert(out.end(), s.names.begin(), s.names.end());
    return out;
  }

  // "namespace a::b {" or "inline namespace" or an alias "namespace x = y;".
  size_t Namespace(size_t i) {
    Scope scope{.isNamespace = true};
    size_t k = i + 1;
    while (k < t_.size() && (t_[k].kind == Token::kIdent || Is(k, "::"))) {
      if (t_[k].kind == Token::kIdent && t_[k].text != "inline") {
        scope.names.emplace_back(t_[k].text);
      }
      ++k;
    }
    if (Is(k, "{")) {
      scopes_.push_back(std::move(scope));
      return k;
    }
    return k - 1;
  }

  // The names of a qualified name starting at i (leading "::" allowed).
  std::vector<std::string> Qualified(size_t& i) const {
    std::vector<std::string> names;
    if (Is(i, "::")) ++i;
    while (i < t_.size() && t_[i].kind == Token::kIdent) {
      names.emplace_back(t_[i].text);
      if (!Is(i + 1, "::")) {
        ++i;
        break;
      }
      i += 2;
    }
    return names;
  }

  void Constant(size_t i) {
    if (i > 0 && (Is(i - 1, "::") || Is(i - 1, ".") || Is(i - 1, "->"))) return;
    if (!Is(i + 1, "=") || i + 2 >= t_.size() || t_[i + 2].kind != Token::kString) return;
    if (!Is(i + 3, ";")) return;
    const Token& lit = t_[i + 2];
    Literal literal{.value = lit.value, .begin = lit.begin, .end = lit.end, .found = true};
    if (t_[i].text == "ComponentID") {
      component_.componentID = literal;
      component_.insertAt = t_[i + 3].end;
      size_t lineBegin = source_.rfind('\n', t_[i].begin);
      lineBegin = lineBegin == std::string_view::npos ? 0 : lineBegin + 1;
      size_t k = lineBegin;
      while (k < source_.size() && (source_[k] == ' ' || source_[k] == '\t')) ++k;
      component_.indent = std::string(source_.substr(lineBegin, k - lineBegin));
      size_t first = i;
      while (first > 0 && !Is(first - 1, ";") && !Is(first - 1, "{") && !Is(first - 1, "}")) {
        --first;
      }
      component_.specifiers =
          std::string(source_.substr(t_[first].begin, t_[i].begin - t_[first].begin));
    } else {
      component_.objectName = literal;
    }
  }

  void Inject(size_t i) {
    size_t k = i + 4;
    std::vector<std::string> type = Qualified(k);
    if (!Is(k, ">") || k + 1 >= t_.size() || t_[k + 1].kind != Token::kIdent) return;
    const std::string field(t_[k + 1].text);
    if (!Is(k + 2, "{") || !Is(k + 3, "this") || !Is(k + 4, ",")) return;
    if (k + 5 >= t_.size() || t_[k + 5].kind != Token::kString || !Is(k + 6, "}")) return;
    const Token& lit = t_[k + 5];
    result_.injections.push_back(
        {.type = std::move(type),
         .scope = Enclosing(),
         .field = field,
         .name = {.value = lit.value, .begin = lit.begin, .end = lit.end, .found = true}});
  }

  // Index of the bracket closing the one at i.
  size_t Closing(size_t i) const {
    int depth = 0;
    for (size_t k = i; k < t_.size(); ++k) {
      const std::string_view x = t_[k].text;
      if (x == "(" || x == "{" || x == "[") ++depth;
      if (x == ")" || x == "}" || x == "]") {
        if (--depth == 0) return k;
      }
    }
    return t_.size();
  }

  void Register(size_t i) {
    PluginCall call{.scope = Enclosing()};
    if (Is(i, "{")) {
      const size_t end = Closing(i);
      int depth = 0;
      for (size_t k = i + 1; k < end; ++k) {
        const std::string_view x = t_[k].text;
        if (x == "(" || x == "{" || x == "[") ++depth;
        if (x == ")" || x == "}" || x == "]") --depth;
        if (depth == 0 && x == "." && Is(k + 1, "components") && Is(k + 2, "=")) {
          Components(k + 3, call);
          break;
        }
      }
    }
    result_.plugins.push_back(std::move(call));
  }

  void Components(size_t i, PluginCall& call) {
    if (!Is(i, "{")) {
      call.invalidType = true;
      return;
    }
    const size_t end = Closing(i);
    size_t k = i + 1;
    while (k < end) {
      size_t elementEnd = k;
      int depth = 0;
      while (elementEnd < end && !(depth == 0 && Is(elementEnd, ","))) {
        const std::string_view x = t_[elementEnd].text;
        if (x == "(" || x == "{" || x == "[") ++depth;
        if (x == ")" || x == "}" || x == "]") --depth;
        ++elementEnd;
      }
      if (elementEnd > k) {
        size_t q = k;
        std::vector<std::string> names = Qualified(q);
        if (!names.empty() && q == elementEnd) {
          call.components.push_back(std::move(names));
        } else {
          call.nonStandard.emplace_back(
              source_.substr(t_[k].begin, t_[elementEnd - 1].end - t_[k].begin));
        }
      }
      k = elementEnd + 1;
    }
  }

  std::string_view source_;
  const std::vector<Token>& t_;
  std::vector<Scope> scopes_;
  FileComponent component_;
  FileScan result_;
};

}  // namespace

zel::Result<FileScan> ScanSource(std::string_view source) {
  auto tokens = Lex(source);
  if (!tokens.ok()) return tokens.error();
  return Scanner(source, *tokens).Run();
}

}  // namespace zelconfig
