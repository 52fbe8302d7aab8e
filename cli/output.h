// What a command prints: a table for people, or JSON, YAML or names for
// scripts, on stdout; colour only on a terminal that wants it.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmora::cli {

enum class Format { table, json, yaml, name };

// Usage error for anything but table, json, yaml or name.
Format parse_format(std::string_view text);

struct Terminal {
  bool stdin_tty = false;
  bool stdout_tty = false;
  bool stderr_tty = false;
  bool color = false;  // stdout is a terminal, NO_COLOR is unset and --no-color was not given

  static Terminal detect(bool no_color_flag);
};

// One table cell; colour is "#rrggbb" when the cell has one.
struct Cell {
  std::string text;
  std::optional<std::string> color;
  Cell(std::string t) : text(std::move(t)) {}  // NOLINT: cells are written as plain strings
  Cell(const char* t) : text(t) {}             // NOLINT
  Cell(std::string t, std::optional<std::string> c) : text(std::move(t)), color(std::move(c)) {}
};

// One item a command shows: its JSON text exactly as the library writes the
// record, the name -o name prints, and its table row.
struct Item {
  std::string json;
  std::string name;
  std::vector<Cell> row;
};

class Output {
 public:
  Output(Format format, Terminal terminal) : format_(format), terminal_(terminal) {}

  Format format() const noexcept { return format_; }
  const Terminal& terminal() const noexcept { return terminal_; }

  // A list: a table with headers, a JSON array, a YAML sequence, or names.
  void list(const std::vector<std::string>& headers, const std::vector<Item>& items) const;
  // One item: as a one-row table, a JSON object, a YAML document, or its name.
  void one(const std::vector<std::string>& headers, const Item& item) const;
  // The outcome of a command that returns no resource (a deletion): a line of
  // text on a table, a small object in JSON and YAML, the name with -o name.
  void done(std::string_view kind, std::string_view name, std::string_view result) const;
  // A value tree (JSON text as the library wrote it, or made here) in the chosen
  // structured format; tables fall back to it only through the callers.
  void structured(const std::string& json_text) const;
  // Key-value lines for a table of one thing.
  void fields(const std::vector<std::pair<std::string, Cell>>& rows) const;

  // text wrapped in the colour's escape sequence when colour is on.
  std::string paint(const Cell& cell) const;

 private:
  void table(const std::vector<std::string>& headers, const std::vector<std::vector<Cell>>& rows) const;

  Format format_;
  Terminal terminal_;
};

// JSON text as YAML (block style, keys in the text's order).
std::string to_yaml(const std::string& json_text);

}  // namespace velmora::cli
