#include "cli/CommandLine.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace orvake::cli {

namespace {

constexpr std::size_t kWidth = 80;
constexpr std::size_t kDescriptionColumn = 26;

// The words of a space-separated list.
std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = text.find_first_not_of(' ', i);
    if (start == std::string_view::npos) {
      break;
    }
    const std::size_t end = std::min(text.find(' ', start), text.size());
    words.push_back(text.substr(start, end - start));
    i = end;
  }
  return words;
}

bool ForCommand(const Option& option, std::string_view command) {
  if (option.commands.empty() || command.empty()) {
    return true;
  }
  const auto words = Words(option.commands);
  return std::find(words.begin(), words.end(), command) != words.end();
}

std::string CommandList(const Program& program) {
  std::string text;
  for (std::size_t i = 0; i < program.commands.size(); ++i) {
    if (i > 0) {
      text += i + 1 == program.commands.size() ? " or " : ", ";
    }
    text += program.commands[i].name;
  }
  return text;
}

// `text` wrapped at kWidth: the first line after `first`, the others after
// `indent` spaces. Words are never split.
std::string Wrap(std::string_view first, std::size_t indent, std::string_view text) {
  std::string out(first);
  std::size_t column = out.size();
  bool lineEmpty = true;
  if (column > indent) {
    // A long head: the text starts on a line of its own.
    out += '\n';
    out.append(indent, ' ');
    column = indent;
  } else {
    out.append(indent - column, ' ');
    column = indent;
  }
  for (const std::string_view word : Words(text)) {
    if (!lineEmpty && column + 1 + word.size() > kWidth) {
      out += '\n';
      out.append(indent, ' ');
      column = indent;
      lineEmpty = true;
    }
    if (!lineEmpty) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    lineEmpty = false;
  }
  out += '\n';
  return out;
}

std::string OptionHead(const Option& option) {
  std::string head = "--" + std::string(option.name);
  if (!option.argument.empty()) {
    head += " " + std::string(option.argument);
  }
  return head;
}

// The option's whole explanation: what it does, its values, its default.
std::string OptionText(const Option& option) {
  std::string text(option.description);
  if (!option.allowed.empty()) {
    text += " " + std::string(option.allowed);
  }
  if (!option.defaultValue.empty()) {
    text += " (default: " + std::string(option.defaultValue) + ")";
  }
  if (!option.commands.empty()) {
    text += " (" + std::string(option.commands) + " only)";
  }
  return text;
}

std::string PositionalSynopsis(const Positional& p) {
  if (p.max == 0) {
    return {};
  }
  std::string text(p.name);
  if (p.max == SIZE_MAX) {
    text += " ...";
  }
  return p.min == 0 ? "[" + text + "]" : text;
}

// The synopsis items of one form of the command line.
std::vector<std::string> SynopsisItems(const Program& program, std::string_view command) {
  std::vector<std::string> items;
  if (!command.empty()) {
    items.emplace_back(command);
  }
  for (const Option& option : program.options) {
    if (!option.alone && ForCommand(option, command)) {
      items.push_back("[" + OptionHead(option) + "]");
    }
  }
  if (const std::string p = PositionalSynopsis(program.positional); !p.empty()) {
    items.push_back(p);
  }
  return items;
}

std::vector<std::string> AloneItems(const Program& program) {
  std::vector<std::string> items;
  for (const Option& option : program.options) {
    if (option.alone) {
      if (!items.empty()) {
        items.emplace_back("|");
      }
      items.push_back("--" + std::string(option.name));
    }
  }
  return items;
}

// One synopsis form, wrapped under the program's name.
std::string SynopsisLines(std::string_view lead, std::string_view name,
                          const std::vector<std::string>& items) {
  std::string out = std::string(lead) + std::string(name);
  const std::size_t indent = out.size() + 1;
  std::size_t column = out.size();
  for (const std::string& item : items) {
    if (column + 1 + item.size() > kWidth) {
      out += '\n';
      out.append(indent - 1, ' ');
      column = indent - 1;
    }
    out += ' ' + item;
    column += 1 + item.size();
  }
  return out + '\n';
}

std::vector<std::string_view> Groups(const Program& program) {
  std::vector<std::string_view> groups;
  for (const Option& option : program.options) {
    if (std::find(groups.begin(), groups.end(), option.group) == groups.end()) {
      groups.push_back(option.group);
    }
  }
  return groups;
}

// Text as roff shows it literally: backslashes escaped, hyphens as minus signs
// where they are part of an option or command, no line starting with a
// control character.
std::string Roff(std::string_view text, bool minus = false) {
  std::string out;
  for (const char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-' && minus) {
      out += "\\-";
    } else {
      out += c;
    }
  }
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) {
    out.insert(0, "\\&");
  }
  return out;
}

// Prose for roff: "--word" and "-" at the start of a word become minus signs.
std::string RoffProse(std::string_view text) {
  std::string out;
  bool wordStart = true;
  bool inOption = false;
  for (const char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-' && (wordStart || inOption)) {
      out += "\\-";
      inOption = true;
    } else {
      out += c;
      if (c == ' ' || c == '(' || c == '`' || c == '"') {
        inOption = false;
      }
    }
    wordStart = c == ' ' || c == '(' || c == '`' || c == '"';
  }
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) {
    out.insert(0, "\\&");
  }
  return out;
}

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return out;
}

// A shell function name: the program's name with '-' as '_'.
std::string ShellName(std::string_view name) {
  std::string out = "_";
  for (const char c : name) {
    out += c == '-' ? '_' : c;
  }
  return out;
}

// Words as one bash word list, one per line: the completion splits on new
// lines only, so file names with spaces stay whole.
std::string WordList(const std::vector<std::string>& words) {
  std::string out = "$'";
  for (std::size_t i = 0; i < words.size(); ++i) {
    out += (i > 0 ? "\\n" : "") + words[i];
  }
  return out + "'";
}

std::vector<std::string> Strings(const std::vector<std::string_view>& words) {
  return {words.begin(), words.end()};
}

}  // namespace

std::string Quoted(std::string_view value) {
  std::string text = "\"";
  for (const char c : value) {
    const auto u = static_cast<unsigned char>(c);
    text += u < 0x20 || u == 0x7F ? '?' : c;
  }
  return text + "\"";
}

bool Parsed::Has(std::string_view name) const {
  return values_.find(name) != values_.end();
}

std::optional<std::string> Parsed::Value(std::string_view name) const {
  const auto it = values_.find(name);
  if (it == values_.end()) {
    return std::nullopt;
  }
  return it->second;
}

const Option* FindOption(const Program& program, std::string_view name) {
  for (const Option& option : program.options) {
    if (option.name == name) {
      return &option;
    }
  }
  return nullptr;
}

Parsed Parse(const Program& program, std::span<const std::string> args) {
  Parsed parsed;
  std::size_t i = 0;
  if (!program.commands.empty()) {
    const bool alone =
        !args.empty() && (args[0] == "-h" || (args[0].starts_with("--") && [&] {
                            const Option* o = FindOption(program, args[0].substr(2));
                            return o != nullptr && o->alone;
                          }()));
    if (args.empty()) {
      throw UsageError("no command given (" + CommandList(program) + ")");
    }
    if (!alone) {
      const auto known = std::find_if(program.commands.begin(), program.commands.end(),
                                       [&](const Command& c) { return c.name == args[0]; });
      if (known == program.commands.end()) {
        throw UsageError("unknown command " + Quoted(args[0]) + " (" + CommandList(program) +
                         ")");
      }
      parsed.command_ = args[0];
      i = 1;
    }
  }

  bool optionsEnded = false;
  for (; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg == "-" || !arg.starts_with("-")) {
      parsed.arguments_.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name;
    std::optional<std::string> inlineValue;
    if (arg == "-h") {
      name = "help";
    } else if (arg.starts_with("--")) {
      const std::size_t eq = arg.find('=');
      name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
      if (eq != std::string::npos) {
        inlineValue = arg.substr(eq + 1);
      }
    } else {
      throw UsageError("unknown option " + Quoted(arg));
    }
    const Option* option = FindOption(program, name);
    if (option == nullptr) {
      throw UsageError("unknown option " + Quoted(arg));
    }
    if (!ForCommand(*option, parsed.command_)) {
      throw UsageError("unknown option " + Quoted("--" + name) + " for " + parsed.command_);
    }
    const std::string dashed = "--" + name;
    std::string value;
    if (option->argument.empty()) {
      if (inlineValue) {
        throw UsageError(dashed + " takes no value");
      }
    } else if (inlineValue) {
      value = *inlineValue;
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      throw UsageError(dashed + " needs a value");
    }
    if (!option->argument.empty() && value.empty()) {
      throw UsageError(dashed + " needs a value");
    }
    if (parsed.Has(option->name)) {
      throw UsageError(dashed + " given twice");
    }
    parsed.values_.emplace(std::string(option->name), std::move(value));
  }

  bool aloneGiven = false;
  for (const Option& option : program.options) {
    aloneGiven = aloneGiven || (option.alone && parsed.Has(option.name));
  }
  const Positional& p = program.positional;
  for (const std::string& arg : parsed.arguments_) {
    if (arg.empty()) {
      throw UsageError("the " + std::string(p.noun) + " name is empty");
    }
  }
  if (parsed.arguments_.size() > p.max) {
    const std::string& extra = parsed.arguments_[p.max];
    if (p.max == 0) {
      throw UsageError("unexpected argument " + Quoted(extra));
    }
    if (p.max == 1) {
      throw UsageError("more than one " + std::string(p.noun) + " given: " + Quoted(extra));
    }
    throw UsageError("more than " + std::to_string(p.max) + " " + std::string(p.noun) +
                     "s given: " + Quoted(extra));
  }
  if (parsed.arguments_.size() < p.min && !aloneGiven) {
    if (p.min == 1) {
      throw UsageError("no " + std::string(p.noun) + " given");
    }
    throw UsageError(std::to_string(p.min) + " " + std::string(p.noun) + "s are needed (" +
                     std::string(p.name) + "), " + std::to_string(parsed.arguments_.size()) +
                     " given");
  }
  return parsed;
}

std::string ShortUsage(const Program& program) {
  std::string text = "usage: " + std::string(program.name);
  if (!program.commands.empty()) {
    std::string commands;
    for (const Command& c : program.commands) {
      if (!commands.empty()) {
        commands += '|';
      }
      commands += c.name;
    }
    text += " " + commands;
  }
  text += " [OPTION]...";
  if (const std::string p = PositionalSynopsis(program.positional); !p.empty()) {
    text += " " + p;
  }
  return text + " (" + std::string(program.name) + " --help tells more)";
}

std::string HelpText(const Program& program) {
  std::string out;
  if (program.commands.empty()) {
    out += SynopsisLines("usage: ", program.name, SynopsisItems(program, {}));
  } else {
    bool first = true;
    for (const Command& c : program.commands) {
      out += SynopsisLines(first ? "usage: " : "       ", program.name,
                           SynopsisItems(program, c.name));
      first = false;
    }
  }
  out += SynopsisLines("       ", program.name, AloneItems(program));
  out += "\n" + Wrap("", 0, program.description);
  if (!program.commands.empty()) {
    out += "\nCommands:\n";
    for (const Command& c : program.commands) {
      out += Wrap("  " + std::string(c.name), kDescriptionColumn, c.description);
    }
  }
  if (program.positional.max > 0) {
    out += "\nArguments:\n";
    out += Wrap("  " + std::string(program.positional.name), kDescriptionColumn,
                program.positional.description);
  }
  for (const std::string_view group : Groups(program)) {
    out += "\n" + std::string(group) + ":\n";
    for (const Option& option : program.options) {
      if (option.group == group) {
        const std::string head =
            (option.name == "help" ? "  -h, " : "  ") + OptionHead(option);
        out += Wrap(head, kDescriptionColumn, OptionText(option));
      }
    }
  }
  out += "\nExit status:\n";
  for (const ExitStatus& e : program.exitStatuses) {
    out += Wrap("  " + std::to_string(e.status), 6, e.meaning);
  }
  if (!program.examples.empty()) {
    out += "\nExamples:\n";
    for (const std::string_view example : program.examples) {
      out += "  " + std::string(example) + "\n";
    }
  }
  out += "\nSee " + std::string(program.name) + "(1) and the README (/usr/share/doc/orvake).\n";
  return out;
}

std::string ManPage(const Program& program, std::string_view version, std::string_view date,
                    std::span<const std::string_view> others) {
  std::string out;
  out += ".\\\" Made from the program's option table; do not edit.\n";
  out += ".TH " + Upper(program.name) + " 1 \"" + std::string(date) + "\" \"orvake " +
         std::string(version) + "\" \"User Commands\"\n";
  out += ".SH NAME\n" + Roff(program.name, true) + " \\- " + Roff(program.summary) + "\n";
  out += ".SH SYNOPSIS\n";
  auto synopsis = [&](const std::vector<std::string>& items) {
    out += ".B " + Roff(program.name, true) + "\n";
    for (const std::string& item : items) {
      out += Roff(item, item.starts_with("[--") || item.starts_with("--")) + "\n";
    }
    out += ".br\n";
  };
  if (program.commands.empty()) {
    synopsis(SynopsisItems(program, {}));
  } else {
    for (const Command& c : program.commands) {
      synopsis(SynopsisItems(program, c.name));
    }
  }
  synopsis(AloneItems(program));
  out += ".SH DESCRIPTION\n" + RoffProse(program.description) + "\n";
  if (!program.commands.empty()) {
    out += ".SH COMMANDS\n";
    for (const Command& c : program.commands) {
      out += ".TP\n.B " + Roff(c.name) + "\n" + RoffProse(c.description) + "\n";
    }
  }
  if (program.positional.max > 0) {
    out += ".SH ARGUMENTS\n.TP\n.I " + Roff(program.positional.name) + "\n" +
           RoffProse(program.positional.description) + "\n";
  }
  out += ".SH OPTIONS\n";
  for (const std::string_view group : Groups(program)) {
    out += ".SS " + Roff(group) + "\n";
    for (const Option& option : program.options) {
      if (option.group != group) {
        continue;
      }
      out += ".TP\n";
      if (option.name == "help") {
        out += "\\fB\\-h\\fR, ";
      }
      out += "\\fB" + Roff("--" + std::string(option.name), true) + "\\fR";
      if (!option.argument.empty()) {
        out += " \\fI" + Roff(option.argument) + "\\fR";
      }
      out += "\n" + RoffProse(OptionText(option)) + "\n";
    }
  }
  out += ".SH \"EXIT STATUS\"\n";
  for (const ExitStatus& e : program.exitStatuses) {
    out += ".TP\n.B " + std::to_string(e.status) + "\n" + RoffProse(e.meaning) + "\n";
  }
  if (!program.files.empty()) {
    out += ".SH FILES\n";
    for (const FileEntry& f : program.files) {
      out += ".TP\n.I " + Roff(f.path) + "\n" + RoffProse(f.meaning) + "\n";
    }
  }
  if (!program.examples.empty()) {
    out += ".SH EXAMPLES\n";
    for (const std::string_view example : program.examples) {
      out += ".PP\n.nf\n" + Roff(example, true) + "\n.fi\n";
    }
  }
  out += ".SH \"SEE ALSO\"\n";
  for (const std::string_view other : others) {
    if (other != program.name) {
      out += ".BR " + Roff(other, true) + " (1),\n";
    }
  }
  out += "and the README in\n.IR /usr/share/doc/orvake/README.md.gz .\n";
  return out;
}

std::string BashCompletion(const Program& program) {
  const std::string fn = ShellName(program.name);
  std::string out;
  out += "# bash completion for " + std::string(program.name) +
         "; made from the program's option table, do not edit.\n";
  out += fn + "()\n{\n";
  out += "    local line=${COMP_LINE:0:COMP_POINT}\n";
  out += "    local cur=${line##*[[:space:]]}\n";
  out += "    local before=${line%\"$cur\"}\n";
  out += "    before=${before%\"${before##*[![:space:]]}\"}\n";
  out += "    local prev=${before##*[[:space:]]}\n";
  out += "    if [[ $cur == --*=* ]]; then\n";
  out += "        prev=${cur%%=*}\n        cur=${cur#*=}\n    fi\n";
  out += "    local IFS=$'\\n'\n";
  out += "    COMPREPLY=()\n";
  out += "    case $prev in\n";
  bool anyValued = false;
  for (const Option& option : program.options) {
    if (option.argument.empty()) {
      continue;
    }
    anyValued = true;
    out += "        --" + std::string(option.name) + ")\n";
    switch (option.completion) {
      case Completion::kFile:
        out += "            compopt -o filenames 2>/dev/null\n";
        out += "            COMPREPLY=($(compgen -f -- \"$cur\"))\n";
        break;
      case Completion::kFolder:
        out += "            compopt -o filenames 2>/dev/null\n";
        out += "            COMPREPLY=($(compgen -d -- \"$cur\"))\n";
        break;
      case Completion::kInput:
        out += "            local inputs\n";
        out += "            inputs=$(\"${COMP_WORDS[0]}\" --list-inputs 2>/dev/null |\n";
        // Every listed input is KIND:NAME; the lines that say a kind has
        // none begin with a word and a space.
        out += "                     sed -n 's/^\\([a-z][a-z0-9]*:[^ ]*\\) .*/\\1/p')\n";
        out += "            COMPREPLY=($(compgen -W " + WordList(Strings(Words(option.choices))) +
               "$'\\n'\"$inputs\" -- \"$cur\"))\n";
        break;
      case Completion::kNone:
        if (!option.choices.empty()) {
          out += "            COMPREPLY=($(compgen -W " + WordList(Strings(Words(option.choices))) +
                 " -- \"$cur\"))\n";
        }
        break;
    }
    out += "            ;;\n";
  }
  if (!anyValued) {
    out += "        '')\n            ;;\n";
  }
  out += "        *)\n";
  std::vector<std::string> names;
  for (const Option& option : program.options) {
    names.push_back("--" + std::string(option.name));
  }
  if (!program.commands.empty()) {
    std::vector<std::string> commands;
    for (const Command& c : program.commands) {
      commands.emplace_back(c.name);
    }
    out += "            if [[ $COMP_CWORD -eq 1 ]]; then\n";
    for (const std::string& alone : AloneItems(program)) {
      if (alone != "|") {
        commands.push_back(alone);
      }
    }
    out += "                COMPREPLY=($(compgen -W " + WordList(commands) + " -- \"$cur\"))\n";
    out += "                return 0\n            fi\n";
    out += "            local options=\"\"\n            case ${COMP_WORDS[1]} in\n";
    for (const Command& c : program.commands) {
      std::vector<std::string> own;
      for (const Option& option : program.options) {
        if (ForCommand(option, c.name)) {
          own.push_back("--" + std::string(option.name));
        }
      }
      out += "                " + std::string(c.name) + ") options=" + WordList(own) + " ;;\n";
    }
    out += "            esac\n";
  } else {
    out += "            local options=" + WordList(names) + "\n";
  }
  out += "            if [[ $cur == -* ]]; then\n";
  out += "                COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n";
  if (program.positional.max > 0) {
    out += "            else\n                compopt -o filenames 2>/dev/null\n";
    out += std::string("                COMPREPLY=($(compgen ") +
           (program.positional.completion == Completion::kFolder ? "-d" : "-f") +
           " -- \"$cur\"))\n";
  }
  out += "            fi\n            ;;\n    esac\n";
  // Bash puts back only the part of the word after its last ':'.
  out += "    if [[ $cur == *:* && $COMP_WORDBREAKS == *:* ]]; then\n";
  out += "        local i keep=${cur%\"${cur##*:}\"}\n";
  out += "        for i in \"${!COMPREPLY[@]}\"; do\n";
  out += "            COMPREPLY[i]=${COMPREPLY[i]#\"$keep\"}\n        done\n    fi\n";
  out += "    return 0\n}\n";
  out += "complete -F " + fn + " " + std::string(program.name) + "\n";
  return out;
}

}  // namespace orvake::cli
