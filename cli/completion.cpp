/*
 * Builds shell completion scripts by walking a CLI::App command tree. collect flattens the tree
 * depth-first into Nodes. Each Node holds the words typed to reach it, its named subcommands and
 * its option spellings. bash and fish then turn that list into one case branch or one complete
 * line per node, and the zsh script is the bash one run through bashcompinit. The scripts are
 * generated from the live tree, so a command added to the app shows up in completion with no
 * change here.
 */
#include "cli/completion.h"

#include <vector>

#include "cli/exit_status.h"

namespace velmora::cli {
namespace {

// One command of the tree: the words that lead to it, its subcommands and options.
struct Node {
  // Each subcommand name is prefixed with a space, so the root is "" and claim renew is reached as
  // " claim renew". The bash script builds "$path $w" the same way, so these strings match its
  // case patterns exactly.
  std::string path;  // " claim renew"
  std::vector<const CLI::App*> children;
  std::vector<std::string> options;  // "--for", "-n", ...
  const CLI::App* app = nullptr;
};

// Subcommands with an empty name are skipped, since there is no word a user could type to reach
// them.
std::vector<const CLI::App*> subcommands(const CLI::App& app) {
  return app.get_subcommands([](const CLI::App* sub) { return !sub->get_name().empty(); });
}

// Pre-order: a node is pushed before its children, so nodes[0] is the root with path "".
void collect(const CLI::App& app, const std::string& path, std::vector<Node>& nodes) {
  Node node{path, subcommands(app), {}, &app};
  for (const CLI::Option* option : app.get_options()) {
    for (const auto& name : option->get_lnames()) node.options.push_back("--" + name);
    for (const auto& name : option->get_snames()) node.options.push_back("-" + name);
  }
  nodes.push_back(node);
  for (const CLI::App* child : node.children) collect(*child, path + " " + child->get_name(), nodes);
}

// Wraps text in single quotes and writes each embedded quote as '\'' (close, escaped quote,
// reopen); for example it's becomes 'it'\''s'.
std::string shell_quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string bash(const std::vector<Node>& nodes, const std::string& program) {
  std::string known;
  std::string words;
  for (const Node& node : nodes) {
    // Only a word that names a subcommand of the current path extends it. Any other word, such as
    // an option or its value, leaves path as it was. Typing claim then renew moves path from "" to
    // " claim" to " claim renew".
    if (!node.path.empty()) known += "    " + shell_quoted(node.path) + ") path=\"$path $w\" ;;\n";
    std::string list;
    for (const CLI::App* child : node.children) list += child->get_name() + " ";
    for (const auto& option : node.options) list += option + " ";
    // Once the loop has consumed the typed words, the branch for the final path sets the
    // candidates: the node's subcommand names followed by its option spellings.
    words += "    " + shell_quoted(node.path) + ") words=" + shell_quoted(list) + " ;;\n";
  }
  return "# bash completion of " + program + ": source it, or put it in ~/.local/share/bash-completion/completions/" +
         program +
         "\n"
         "_" +
         program +
         "() {\n"
         "  local cur=\"${COMP_WORDS[COMP_CWORD]}\" path=\"\" words=\"\" w i\n"
         "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
         "    w=\"${COMP_WORDS[i]}\"\n"
         "    case \"$path $w\" in\n" +
         known +
         "    esac\n"
         "  done\n"
         "  case \"$path\" in\n" +
         words +
         "  esac\n"
         "  COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n"
         "}\n"
         "complete -o default -F _" +
         program + " " + program + "\n";
}

std::string fish(const std::vector<Node>& nodes, const std::string& program) {
  std::string out = "# fish completion of " + program + ": put it in ~/.config/fish/completions/" + program + ".fish\n";
  out += "complete -c " + program + " -f\n";
  for (const Node& node : nodes) {
    // A node's words apply once its own path was typed and none of its children yet.
    std::string condition;
    if (node.path.empty()) {
      condition = "__fish_use_subcommand";
    } else {
      // The condition tests only the last word of the path, so a node matches whenever its own
      // name was seen.
      const std::string last = node.path.substr(node.path.rfind(' ') + 1);
      condition = "__fish_seen_subcommand_from " + last;
      if (!node.children.empty()) {
        condition += "; and not __fish_seen_subcommand_from";
        for (const CLI::App* child : node.children) condition += " " + child->get_name();
      }
    }
    for (const CLI::App* child : node.children) {
      out += "complete -c " + program + " -n " + shell_quoted(condition) + " -a " + shell_quoted(child->get_name()) +
             " -d " + shell_quoted(child->get_description()) + "\n";
    }
    for (const CLI::Option* option : node.app->get_options()) {
      std::string flags;
      for (const auto& name : option->get_lnames()) flags += " -l " + name;
      for (const auto& name : option->get_snames()) flags += " -s " + name;
      if (flags.empty()) continue;
      // An option with a value takes one; -f,--file takes a file name.
      if (option->get_items_expected_min() > 0) flags += option->check_lname("file") ? " -r -F" : " -r";
      // Options keep only the part before "; and not", so a command's options are still offered
      // after one of its subcommands was typed. Root options get no condition and are offered
      // everywhere.
      const std::string when = node.path.empty() ? "" : " -n " + shell_quoted(condition.substr(0, condition.find(';')));
      out += "complete -c " + program + when + flags + " -d " + shell_quoted(option->get_description()) + "\n";
    }
  }
  return out;
}

}  // namespace

std::string completion_script(const CLI::App& app, std::string_view shell) {
  std::vector<Node> nodes;
  collect(app, "", nodes);
  const std::string program = app.get_name();
  if (shell == "bash") return bash(nodes, program);
  // zsh runs the bash completion through its own bashcompinit.
  if (shell == "zsh") {
    return "# zsh completion of " + program +
           ": source it from ~/.zshrc\n"
           "autoload -U +X compinit && compinit\nautoload -U +X bashcompinit && bashcompinit\n" +
           bash(nodes, program);
  }
  if (shell == "fish") return fish(nodes, program);
  // Reached only for names other than the three above; the completion command in main.cpp already
  // limits SHELL to them.
  throw usage_error("completion: unknown shell \"" + std::string(shell) + "\" (bash, zsh or fish)");
}

}  // namespace velmora::cli
