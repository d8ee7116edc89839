#!/usr/bin/env python3
"""Generates the C++ message catalogue (AppLocalizations and one class per locale) from src/l10n/*.json.

    gen_l10n.py --data DIR --out DIR [--expect-totals ALL,WITH,WITHOUT]

DIR holds meta.json (every key with its placeholders, the fallback lists, the system-message template
keys and the texts that are fixed in every locale) and one file per locale with exactly the texts that
locale owns. Every fault is reported as "file: key: problem" and makes the script exit with status 1,
so a broken catalogue fails the build instead of shipping a wrong or missing text.

Standard library only.
"""

import argparse
import json
import os
import re
import sys

# (locale, its file, the suffix of its class name)
LOCALES = [
    ("en", "en.json", "En"),
    ("es", "es.json", "Es"),
    ("ja", "ja.json", "Ja"),
    ("ko", "ko.json", "Ko"),
    ("zh", "zh.json", "Zh"),
    ("zh_TW", "zh_TW.json", "ZhTw"),
]
DEFAULT_TOTALS = (731, 90, 641)
KINDS = {"text": "const QString&", "integer": "qint64"}
# Members of the base class that a message key must not shadow.
RESERVED = {"localeName", "systemTemplate", "templateKeys"}
CPP_WORDS = set(
    """alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t char16_t
    char32_t class compl concept const consteval constexpr constinit const_cast continue co_await
    co_return co_yield decltype default delete do double dynamic_cast else enum explicit export extern
    false float for friend goto if inline int long mutable namespace new noexcept not not_eq nullptr
    operator or or_eq private protected public register reinterpret_cast requires return short signed
    sizeof static static_assert static_cast struct switch template this thread_local throw true try
    typedef typeid typename union unsigned using virtual void volatile wchar_t while xor xor_eq
    signals slots emit foreach forever""".split()
)
IDENT = re.compile(r"^[a-z][A-Za-z0-9]*$")
MARK = re.compile(r"\{(0|[1-9][0-9]*)\}")


class Refusal(Exception):
    pass


class Report:
    def __init__(self):
        self.errors = []

    def add(self, file, key, problem):
        where = f"{file}: {key}: " if key else f"{file}: "
        self.errors.append(where + problem)


def load_json(path, report):
    """Loads a JSON file, refusing duplicate keys in any object (json.load would keep the last)."""
    name = os.path.basename(path)

    def pairs(items):
        obj = {}
        for key, value in items:
            if key in obj:
                report.add(name, key, "duplicate key")
            obj[key] = value
        return obj

    try:
        with open(path, encoding="utf-8") as f:
            return json.loads(f.read(), object_pairs_hook=pairs)
    except FileNotFoundError:
        report.add(name, None, "file is missing")
    except (json.JSONDecodeError, UnicodeDecodeError) as e:
        report.add(name, None, f"not valid JSON: {e}")
    return None


def key_list(meta, field, messages, report):
    keys = meta.get(field)
    if not isinstance(keys, list) or not all(isinstance(k, str) for k in keys):
        report.add("meta.json", field, "must be a list of keys")
        return []
    seen = set()
    for k in keys:
        if k not in messages:
            report.add("meta.json", k, f"listed in {field} but not a message")
        if k in seen:
            report.add("meta.json", k, f"listed twice in {field}")
        seen.add(k)
    return keys


def read_meta(meta, totals, report):
    messages = meta.get("messages") if isinstance(meta, dict) else None
    if not isinstance(messages, dict):
        report.add("meta.json", "messages", "must map every key to its placeholders")
        raise Refusal()
    placeholders = {}
    for key, marks in messages.items():
        if not IDENT.match(key) or key in CPP_WORDS or key in RESERVED:
            report.add("meta.json", key, "not usable as a member name")
        if not isinstance(marks, list):
            report.add("meta.json", key, "placeholders must be a list")
            continue
        parsed = []
        for i, mark in enumerate(marks):
            kind = mark.get("kind") if isinstance(mark, dict) else None
            if kind not in KINDS:
                report.add("meta.json", key, f"placeholder {{{i}}} has no kind text or integer")
                kind = "text"
            const = mark.get("constant") if isinstance(mark, dict) else None
            if const is not None and not isinstance(const, str if kind == "text" else int):
                report.add("meta.json", key, f"constant of placeholder {{{i}}} is not of its kind")
                const = None
            parsed.append((kind, const))
        if len(parsed) > 2:
            report.add("meta.json", key, "a message takes at most two placeholders")
        placeholders[key] = parsed
    with_marks = sum(1 for p in placeholders.values() if p)
    got = (len(placeholders), with_marks, len(placeholders) - with_marks)
    if got != totals:
        report.add(
            "meta.json",
            None,
            "totals are %d messages, %d with placeholders, %d without; expected %d, %d, %d" % (got + totals),
        )
    lists = {f: key_list(meta, f, messages, report)
             for f in ("templates", "englishInEsJaKo", "englishInAllLocales", "zhTwSameAsZh")}
    fixed = meta.get("fixed")
    if not isinstance(fixed, dict):
        report.add("meta.json", "fixed", "must map keys to their texts in every locale")
        fixed = {}
    for key, texts in fixed.items():
        if key not in messages:
            report.add("meta.json", key, "fixed text of an unknown message")
        locales = [loc for loc, _, _ in LOCALES]
        if not isinstance(texts, dict) or sorted(texts) != sorted(locales):
            report.add("meta.json", key, "a fixed text needs one text for each of " + ", ".join(locales))
    for key in lists["templates"]:
        if key not in fixed:
            report.add("meta.json", key, "a system-message template must have fixed texts")
    return placeholders, lists, fixed


def check_text(file, key, text, marks, report):
    """Refuses a text whose placeholders differ from the declared ones or that holds any other brace."""
    if not isinstance(text, str) or not text.strip():
        report.add(file, key, "text is empty or not a string")
        return
    bad = [c for c in text if ord(c) < 0x20 and c not in "\n\t"]
    if bad:
        report.add(file, key, "holds a control character")
    seen = []
    rest = MARK.sub(lambda m: seen.append(int(m.group(1))) or "", text)
    if "{" in rest or "}" in rest:
        report.add(file, key, "holds a brace that is not a placeholder")
    for n in sorted(set(seen)):
        if n >= len(marks):
            report.add(file, key, f"undeclared placeholder {{{n}}}")
        elif marks[n][1] is not None:
            report.add(file, key, f"placeholder {{{n}}} has the constant {marks[n][1]!r} and is shown as it")
        if seen.count(n) > 1:
            report.add(file, key, f"placeholder {{{n}}} occurs more than once")
    for n, (_, const) in enumerate(marks):
        if const is None and n not in seen:
            report.add(file, key, f"placeholder {{{n}}} is missing")
        if const is not None and str(const) not in text:
            report.add(file, key, f"does not show the constant {const!r} of placeholder {{{n}}}")
    if 0 in seen and 1 in seen and seen.index(1) < seen.index(0):
        report.add(file, key, "{1} stands before {0}")


def owned_keys(locale, order, lists, fixed):
    """The keys whose texts a locale's file must hold: all but the fixed ones and its fallbacks."""
    skip = set(fixed)
    if locale != "en":
        skip |= set(lists["englishInAllLocales"])
    if locale in ("es", "ja", "ko"):
        skip |= set(lists["englishInEsJaKo"])
    if locale == "zh_TW":
        skip |= set(lists["zhTwSameAsZh"])
    return [k for k in order if k not in skip]


def load_catalogue(data_dir, totals, report):
    meta = load_json(os.path.join(data_dir, "meta.json"), report)
    if meta is None or report.errors:
        raise Refusal()
    placeholders, lists, fixed = read_meta(meta, totals, report)
    order = list(placeholders)
    for key, texts in fixed.items():
        for loc, text in texts.items() if isinstance(texts, dict) else []:
            check_text("meta.json", f"{key} ({loc})", text, placeholders.get(key, []), report)
    owned = {}
    for loc, file, _ in LOCALES:
        texts = load_json(os.path.join(data_dir, file), report)
        if texts is None:
            continue
        if not isinstance(texts, dict):
            report.add(file, None, "must be an object of key to text")
            continue
        want = owned_keys(loc, order, lists, fixed)
        want_set = set(want)
        for key in want:
            if key not in texts:
                report.add(file, key, "missing key")
        for key, text in texts.items():
            if key in fixed:
                verb = "repeats" if text == fixed[key].get(loc) else "changes"
                report.add(file, key, f"{verb} a fixed text; fixed texts live in meta.json only")
            elif key not in placeholders:
                report.add(file, key, "unknown key")
            elif key not in want_set:
                report.add(file, key, "extra key: this locale shows the fallback text")
            else:
                check_text(file, key, text, placeholders[key], report)
        owned[loc] = texts
    if report.errors:
        raise Refusal()
    return order, placeholders, lists, fixed, owned


def effective_texts(order, lists, fixed, owned):
    """Every message's text in every locale, after the fallback rules."""
    result = {}
    for loc, _, _ in LOCALES:
        texts = {}
        for key in order:
            if key in fixed:
                texts[key] = fixed[key][loc]
            elif key in owned[loc]:
                texts[key] = owned[loc][key]
            elif loc == "zh_TW":
                texts[key] = result["zh"][key]
            else:
                texts[key] = owned["en"][key]
        result[loc] = texts
    return result


# ---- C++ output --------------------------------------------------------------------------------


def cpp_literal(text):
    """A UTF-16 literal body: ASCII as is, everything else as universal character names."""
    out = []
    for c in text:
        o = ord(c)
        if c == "\n":
            out.append("\\n")
        elif c == "\t":
            out.append("\\t")
        elif c in '"\\':
            out.append("\\" + c)
        elif 0x20 <= o < 0x7F:
            out.append(c)
        elif o < 0x20 or o == 0x7F:
            out.append("\\%03o" % o)
        elif o <= 0xFFFF:
            out.append("\\u%04X" % o)
        else:
            out.append("\\U%08X" % o)
    return '"' + "".join(out) + '"'


def utf16_len(text):
    return len(text.encode("utf-16-le")) // 2


def comment_text(text):
    return text.replace("\\", "\\\\").replace("\n", "\\n")


def params(marks, with_defaults):
    out = []
    for i, (kind, const) in enumerate(marks):
        p = f"{KINDS[kind]} arg{i}"
        if with_defaults and const is not None:
            p += " = " + (f"QStringLiteral({cpp_literal(const)})" if kind == "text" else str(const))
        out.append(p)
    return ", ".join(out)


def declaration(key, marks, suffix, defaults=True):
    if not marks:
        return f"const QString& {key}() const{suffix}"
    return f"QString {key}({params(marks, defaults)}) const{suffix}"


def definition(cls, key, marks, text):
    if not marks:
        # A text of its own, never a literal the compiler may share with an equal text of another key:
        # a widget's text is then known as this message by the object it holds (see constants()).
        return (f"const QString& {cls}::{key}() const {{\n"
                f"    static const QString text = QString::fromUtf16(u{cpp_literal(text)}, {utf16_len(text)});\n"
                "    return text;\n}\n")
    if all(const is not None for _, const in marks):
        # The text shows the constant, so the argument is not read.
        unnamed = ", ".join(KINDS[kind] for kind, _ in marks)
        return f"QString {cls}::{key}({unnamed}) const {{ return QStringLiteral({cpp_literal(text)}); }}\n"
    body = []
    parts = []
    pos = 0
    for m in MARK.finditer(text):
        if m.start() > pos:
            seg = text[pos:m.start()]
            parts.append(f"QStringView(u{cpp_literal(seg)}, {utf16_len(seg)})")
        n = int(m.group(1))
        if marks[n][0] == "integer":
            body.append(f"    const QString number{n} = QString::number(arg{n});")
            parts.append(f"number{n}")
        else:
            parts.append(f"arg{n}")
        pos = m.end()
    if pos < len(text):
        seg = text[pos:]
        parts.append(f"QStringView(u{cpp_literal(seg)}, {utf16_len(seg)})")
    used = {int(m.group(1)) for m in MARK.finditer(text)}
    names = []
    for i, (kind, _) in enumerate(marks):
        names.append(f"{KINDS[kind]} arg{i}" if i in used else KINDS[kind])
    body.append("    return l10n_detail::joinSegments({" + ", ".join(parts) + "});")
    return f"QString {cls}::{key}({', '.join(names)}) const {{\n" + "\n".join(body) + "\n}\n"


HEADER = "// Generated by tools/gen_l10n.py from src/l10n/*.json; edit the JSON files, not this file.\n"


def base_header(order, placeholders, english):
    lines = [HEADER, "#pragma once\n", "#include <QString>", "#include <QStringList>",
             "#include <QStringView>", "", "#include <optional>", "",
             "// The message catalogue: one member per message, answered by one subclass per locale.",
             "// A message without placeholders is a constant of its catalogue: the same object every time.",
             "// Arguments are put in place in one pass, so an argument holding \"{1}\" stays as it is.",
             "class AppLocalizations {", "public:",
             "    AppLocalizations(const AppLocalizations&) = delete;",
             "    AppLocalizations& operator=(const AppLocalizations&) = delete;",
             "    virtual ~AppLocalizations() = default;", "",
             "    // \"en\", \"es\", \"ja\", \"ko\", \"zh\" or \"zh_TW\".",
             "    virtual QString localeName() const = 0;", "",
             "    // The keys that system messages carry to name their template, in the order they are tried.",
             "    static const QStringList& templateKeys();",
             "    // The template named by key with its marks \"{0}\" and \"{1}\" in place; nothing for another key.",
             "    std::optional<QString> systemTemplate(QStringView key) const;", ""]
    for key in order:
        lines.append(f"    // \"{comment_text(english[key])}\"")
        lines.append("    virtual " + declaration(key, placeholders[key], " = 0;"))
    lines += ["", "protected:", "    AppLocalizations() = default;", "};", ""]
    return "\n".join(lines)


CONSTANTS_HEADER = HEADER + """#pragma once

#include <vector>

#include "l10n/app_localizations.h"

// A message without placeholders, as a member of every catalogue.
using AppLocalizationConstant = const QString& (AppLocalizations::*)() const;

// Every message without placeholders, in key order. Each catalogue answers one of them with a text
// object of its own, so a text that still holds that object is known as that message.
const std::vector<AppLocalizationConstant>& appLocalizationConstants();
"""


def constants_source(order, placeholders):
    lines = [HEADER, '#include "l10n/app_localizations_constants.h"', "",
             "const std::vector<AppLocalizationConstant>& appLocalizationConstants() {",
             "    static const std::vector<AppLocalizationConstant> all = {"]
    lines += [f"        &AppLocalizations::{k}," for k in order if not placeholders[k]]
    lines += ["    };", "    return all;", "}", ""]
    return "\n".join(lines)


def base_source(templates, placeholders):
    lines = [HEADER, '#include "l10n/app_localizations.h"', "",
             "const QStringList& AppLocalizations::templateKeys() {",
             "    static const QStringList keys = {"]
    lines += [f"        QStringLiteral({cpp_literal(k)})," for k in templates]
    lines += ["    };", "    return keys;", "}", "",
              "std::optional<QString> AppLocalizations::systemTemplate(QStringView key) const {",
              '    const QString mark0 = QStringLiteral("{0}");',
              '    const QString mark1 = QStringLiteral("{1}");']
    for k in templates:
        args = ", ".join(f"mark{i}" for i in range(len(placeholders[k])))
        lines += [f"    if (key == u{cpp_literal(k)}) {{", f"        return {k}({args});", "    }"]
    lines += ["    return std::nullopt;", "}", ""]
    return "\n".join(lines)


def class_files(loc, suffix, overrides, placeholders, texts, parent):
    cls = "AppLocalizations" + suffix
    base = "AppLocalizations" + (parent[1] if parent else "")
    base_inc = "l10n/app_localizations%s.h" % (("_" + parent[0].lower()) if parent else "")
    stem = "app_localizations_" + loc.lower()
    head = [HEADER, "#pragma once\n", f'#include "{base_inc}"', "",
            f"// The catalogue in locale {loc}.", f"class {cls} : public {base} {{", "public:",
            "    QString localeName() const override;"]
    head += ["    " + declaration(k, placeholders[k], " override;") for k in overrides]
    head += ["};", ""]
    src = [HEADER, f'#include "l10n/{stem}.h"', "", '#include "l10n/join_segments.h"', "",
           f"QString {cls}::localeName() const {{ return QStringLiteral({cpp_literal(loc)}); }}", ""]
    src += [definition(cls, k, placeholders[k], texts[k]) for k in overrides]
    return stem, "\n".join(head), "\n".join(src)


def reflect_source(order, placeholders):
    """A key-indexed view of every catalogue, for tests that compare all texts with the JSON data."""
    lines = [HEADER, '#include "l10n/app_localizations_reflect.h"', "",
             "QStringList AppLocalizationsReflect::keys() {", "    return {"]
    lines += [f"        QStringLiteral({cpp_literal(k)})," for k in order]
    lines += ["    };", "}", "",
              "std::optional<QString> AppLocalizationsReflect::message(const AppLocalizations& l, QStringView key) {",
              '    const QString mark0 = QStringLiteral("{0}");',
              '    const QString mark1 = QStringLiteral("{1}");']
    for k in order:
        args = []
        for i, (kind, _) in enumerate(placeholders[k]):
            args.append(f"mark{i}" if kind == "text" else "0")
        lines += [f"    if (key == u{cpp_literal(k)}) {{", f"        return l.{k}({', '.join(args)});", "    }"]
    lines += ["    return std::nullopt;", "}", ""]
    return "\n".join(lines)


REFLECT_HEADER = HEADER + """#pragma once

#include <QStringList>

#include <optional>

#include "l10n/app_localizations.h"

// Every message by its key, for tests. Text placeholders are read with their marks "{0}" and "{1}",
// integer ones with 0.
class AppLocalizationsReflect {
public:
    static QStringList keys();
    static std::optional<QString> message(const AppLocalizations& l, QStringView key);
};
"""


def write_if_changed(path, content):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == content:
                return
    except FileNotFoundError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(content)


def generate(data_dir, out_dir, totals):
    report = Report()
    try:
        order, placeholders, lists, fixed, owned = load_catalogue(data_dir, totals, report)
    except Refusal:
        for e in report.errors:
            print("gen_l10n: " + e, file=sys.stderr)
        return 1
    texts = effective_texts(order, lists, fixed, owned)
    os.makedirs(out_dir, exist_ok=True)
    files = {
        "app_localizations.h": base_header(order, placeholders, texts["en"]),
        "app_localizations.cpp": base_source(lists["templates"], placeholders),
        "app_localizations_constants.h": CONSTANTS_HEADER,
        "app_localizations_constants.cpp": constants_source(order, placeholders),
        "app_localizations_reflect.h": REFLECT_HEADER,
        "app_localizations_reflect.cpp": reflect_source(order, placeholders),
    }
    for loc, _, suffix in LOCALES:
        if loc == "zh_TW":
            # Only texts of its own; the rest is inherited from the Simplified Chinese catalogue.
            overrides = [k for k in order if k in owned[loc] or (k in fixed and texts[loc][k] != texts["zh"][k])]
            parent = ("zh", "Zh")
        else:
            overrides, parent = order, None
        stem, head, src = class_files(loc, suffix, overrides, placeholders, texts[loc], parent)
        files[stem + ".h"] = head
        files[stem + ".cpp"] = src
    for name, content in files.items():
        write_if_changed(os.path.join(out_dir, name), content)
    return 0


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--data", required=True, help="folder with meta.json and the locale files")
    ap.add_argument("--out", required=True, help="folder for the generated sources")
    ap.add_argument("--expect-totals", default=",".join(map(str, DEFAULT_TOTALS)),
                    help="messages, with placeholders, without (default %(default)s)")
    args = ap.parse_args(argv)
    try:
        totals = tuple(int(n) for n in args.expect_totals.split(","))
        assert len(totals) == 3
    except (ValueError, AssertionError):
        ap.error("--expect-totals takes three numbers")
    return generate(args.data, args.out, totals)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
