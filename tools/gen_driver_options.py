#!/usr/bin/env python3
"""Generates tavik-cli/src/generated/driver_option_table.generated.cc: every
spelling that clang's GNU driver or clang-cl accepts, with how many arguments
it takes and which of the two drivers reads it, and the cl options clang-cl
reads as GNU options (their aliases), from LLVM's own option table.

Usage: python3 tools/gen_driver_options.py [Options.inc] [output]
The input defaults to Debian's libclang-14-dev file,
/usr/lib/llvm-14/include/clang/Driver/Options.inc; the output to the
checked-in table (`-` writes to standard output). The build never runs this;
the test generated.driver_option_table checks that the two match.

Which driver reads an option follows the driver's own masks: the GNU driver
leaves out CLOption, NoDriverOption and FlangOnlyOption; clang-cl takes only
CLOption and CoreOption, and leaves out NoDriverOption and FlangOnlyOption.
An Unsupported option is matched only to be refused ("--" followed by
anything: "unsupported option '--target'"), so it counts as read by neither.
Options that neither reads (cc1's own) are not in the table.
"""
import os
import re
import sys

DEFAULT_INPUT = '/usr/lib/llvm-14/include/clang/Driver/Options.inc'
DEFAULT_OUTPUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tavik-cli', 'src', 'generated',
                              'driver_option_table.generated.cc')

# The option kinds that can match an argument, in the C++ enum's order.
KINDS = ['Flag', 'Joined', 'Separate', 'JoinedOrSeparate', 'CommaJoined', 'MultiArg', 'JoinedAndSeparate',
         'RemainingArgs', 'RemainingArgsJoined']
UNMATCHED_KINDS = {'Group', 'Input', 'Unknown'}

GNU_EXCLUDED = {'CLOption', 'NoDriverOption', 'FlangOnlyOption', 'Unsupported'}
CL_INCLUDED = {'CLOption', 'CoreOption'}
CL_EXCLUDED = {'NoDriverOption', 'FlangOnlyOption', 'Unsupported'}


def c_string(text):
    """`text` as the body of a C string literal, bytes as they are."""
    out = []
    for ch in text:
        if ch in '\\"':
            out.append('\\' + ch)
        elif 32 <= ord(ch) < 127:
            out.append(ch)
        else:
            out.append('\\%03o' % ord(ch))
    return ''.join(out)


def split_fields(body):
    """Splits an OPTION(...) body at its top-level commas, strings kept whole."""
    fields, current, depth, in_string, escaped = [], [], 0, False, False
    for ch in body:
        if in_string:
            current.append(ch)
            if escaped:
                escaped = False
            elif ch == '\\':
                escaped = True
            elif ch == '"':
                in_string = False
            continue
        if ch == '"':
            in_string = True
        elif ch in '([{':
            depth += 1
        elif ch in ')]}':
            depth -= 1
        elif ch == ',' and depth == 0:
            fields.append(''.join(current).strip())
            current = []
            continue
        current.append(ch)
    fields.append(''.join(current).strip())
    return fields


def unquote(literal):
    """The value of a C string literal such as "-isystem" (no escapes occur in names)."""
    if not (literal.startswith('"') and literal.endswith('"')):
        raise ValueError('not a string literal: ' + literal)
    return literal[1:-1].encode().decode('unicode_escape')


def parse(text):
    prefixes = {}
    for name, body in re.findall(r'^PREFIX\((\w+), \{(.*)\}\)$', text, re.M):
        prefixes[name] = [unquote(p.strip()) for p in body.split(' COMMA ') if p.strip() != 'nullptr']

    block = re.search(r'^#ifdef OPTION\n(.*?)^#endif // OPTION$', text, re.M | re.S)
    if not block:
        raise ValueError('no OPTION block')
    # One entry per OPTION(...), which may run over several lines; comment
    # lines separate the groups from the options.
    lines = [line for line in block.group(1).split('\n') if not line.startswith('//')]
    entries = [e.strip() for e in re.split(r'^OPTION\(', '\n'.join(lines), flags=re.M)[1:]]
    entries = [e[:-1] if e.endswith(')') else e for e in entries]
    options = []
    for body in entries:
        f = split_fields(body)
        if len(f) != 12:
            raise ValueError('unexpected OPTION entry: ' + body[:80])
        prefix, name, ident, kind, _group, alias, alias_args, flags, param = f[:9]
        # Names are written as &"-isystem"[1]: the prefixed text and the prefix's length.
        m = re.fullmatch(r'&"(.*)"\[(\d+)\]', name)
        name = unquote('"' + m.group(1) + '"')[int(m.group(2)):] if m else unquote(name)
        options.append({
            'prefixes': prefixes.get(prefix, []) if prefix != 'nullptr' else [],
            'name': name,
            'id': ident,
            'kind': kind,
            'alias': alias,
            'alias_args': alias_args,
            'flags': set(x.strip() for x in flags.split('|')) - {'0'},
            'param': int(param),
        })
    return options


def meaning_of(option, by_id):
    """An option and every alias of it without values of its own mean one
    thing; so does an alias that spells its target with its one value
    ("/fsanitize=address" for "-fsanitize=" with "address")."""
    seen = set()
    while option['alias'] != 'INVALID' and option['id'] not in seen:
        seen.add(option['id'])
        target = by_id[option['alias']]
        if option['alias_args'] != 'nullptr':
            values = [v for v in unquote(option['alias_args']).split('\0') if v]
            if len(values) != 1 or option['name'] != target['name'] + values[0]:
                return target['id'] + '/' + option['alias_args']
        option = target
    return option['id']


def rows_of(options):
    by_id = {o['id']: o for o in options}
    meanings = {}
    rows = []
    for order, o in enumerate(options):
        if o['kind'] in UNMATCHED_KINDS or not o['prefixes']:
            continue
        if o['kind'] not in KINDS:
            raise ValueError('unknown option kind ' + o['kind'])
        gnu = not (o['flags'] & GNU_EXCLUDED)
        cl = bool(o['flags'] & CL_INCLUDED) and not (o['flags'] & CL_EXCLUDED)
        if not gnu and not cl:
            continue
        meaning = meanings.setdefault(meaning_of(o, by_id), len(meanings))
        for p in o['prefixes']:
            rows.append((p + o['name'], order, o['kind'], o['param'] if o['kind'] == 'MultiArg' else 0, gnu, cl,
                         meaning, o['id']))
    # By spelling, bytewise; equal spellings keep LLVM's order, which decides between them.
    rows.sort(key=lambda r: (r[0].encode(), r[1]))
    return rows, len(meanings)


def cl_aliases_of(options):
    """The cl options that clang-cl reads as a GNU option (LLVM's alias):
    their name without the prefix, the GNU option's spelling and kind, and
    the value the alias gives it. Only aliases of options the GNU driver
    reads: the others name cl options again ("/O2" is "/O" with "2")."""
    by_id = {o['id']: o for o in options}
    rows = []
    for o in options:
        if o['alias'] == 'INVALID' or not o['prefixes'] or o['kind'] in UNMATCHED_KINDS:
            continue
        cl_only = (bool(o['flags'] & CL_INCLUDED) and not (o['flags'] & CL_EXCLUDED) and
                   bool(o['flags'] & GNU_EXCLUDED))
        target = by_id[o['alias']]
        if not cl_only or (target['flags'] & GNU_EXCLUDED) or target['kind'] in UNMATCHED_KINDS:
            continue
        values = [v for v in unquote(o['alias_args']).split('\0') if v] if o['alias_args'] != 'nullptr' else []
        if len(values) > 1:
            raise ValueError('alias with more than one value: ' + o['name'])
        rows.append((o['name'], '-' + target['name'] if '-' in target['prefixes'] else target['prefixes'][0] +
                     target['name'], target['kind'], values[0] if values else '', o['id'], o['kind']))
    rows.sort(key=lambda r: (r[0].encode(), KINDS.index(r[5])))
    return rows


def render_cl_aliases(rows):
    blob = ''
    lines = []
    for name, gnu, kind, value, ident, cl_kind in rows:
        fields = []
        for text in (name, gnu, value):
            if len(text.encode()) > 255:
                raise ValueError('alias does not fit: ' + name)
            fields.append('%d, %d' % (len(blob.encode()), len(text.encode())))
            blob += text
        lines.append('    {%s, %s, %s, OptionKind::k%s, OptionKind::k%s},  // %s' %
                     (fields[0], fields[1], fields[2], cl_kind, kind, ident))
    chunks = ['    "%s"' % c_string(blob[i:i + 96]) for i in range(0, len(blob), 96)]
    return '''
// The cl options clang-cl reads as a GNU option, by name: each row's three
// texts (the cl name without its prefix, the GNU spelling, the value the
// alias gives it) as offsets and lengths into one block.
constexpr char kClAliasTexts[] =
%s;

// Sorted by cl name, bytewise, then by kind ("/w" alone, then "/w" with a
// value).
constexpr ClAliasRow kClAliasRows[%d] = {
%s
};
''' % ('\n'.join(chunks), len(rows), '\n'.join(lines))


def render(rows, meaning_count, source, cl_aliases):
    blob = []
    offset = 0
    lines = []
    for spelling, _order, kind, args, gnu, cl, meaning, ident in rows:
        data = spelling.encode()
        if len(data) > 255 or args > 255 or meaning > 0xffff:
            raise ValueError('row does not fit: ' + spelling)
        readers = ' | '.join(x for x, on in (('kReadByGnu', gnu), ('kReadByClangCl', cl)) if on)
        lines.append('    {%d, %d, OptionKind::k%s, %d, %s, %d},  // %s' %
                     (offset, len(data), kind, args, readers, meaning, ident))
        blob.append(spelling)
        offset += len(data)
    longest = max(len(r[0].encode()) for r in rows)
    chunks = []
    text = ''.join(blob)
    for i in range(0, len(text), 96):
        chunks.append('    "%s"' % c_string(text[i:i + 96]))
    return '''// Generated by tools/gen_driver_options.py from LLVM's driver option table,
// %s (clang 14). Do not edit by hand; regenerate with:
//   python3 tools/gen_driver_options.py
#include "msvc/driver_option_table.h"

namespace tavik {
namespace {

// Every spelling, one after another; rows point into it by offset, so the
// table holds no pointers and costs the loader no relocation at start-up.
constexpr char kSpellings[] =
%s;

// Sorted by spelling, bytewise; equal spellings in LLVM's order.
constexpr OptionRow kRows[%d] = {
%s
};
%s
}  // namespace

const DriverOptionTable kDriverOptionTable = {kSpellings, kRows, %d, %d, %d};
const ClAliasTable kClAliasTable = {kClAliasTexts, kClAliasRows, %d};

}  // namespace tavik
''' % (source, '\n'.join(chunks), len(rows), '\n'.join(lines), render_cl_aliases(cl_aliases), len(rows), longest,
       meaning_count, len(cl_aliases))


def main(argv):
    source = argv[1] if len(argv) > 1 else DEFAULT_INPUT
    output = argv[2] if len(argv) > 2 else DEFAULT_OUTPUT
    with open(source, encoding='utf-8') as f:
        options = parse(f.read())
    rows, meaning_count = rows_of(options)
    text = render(rows, meaning_count, source if len(argv) > 1 else DEFAULT_INPUT, cl_aliases_of(options))
    if output == '-':
        sys.stdout.write(text)
    else:
        with open(output, 'w', encoding='utf-8') as f:
            f.write(text)


if __name__ == '__main__':
    main(sys.argv)
