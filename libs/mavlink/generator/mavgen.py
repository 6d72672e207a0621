#!/usr/bin/env python3
"""Generates the C++ message code of MAVLinkLib from MAVLink XML definitions.

The dialect is the union of the given root files and everything they include:
each message exists once, and an enum defined in several files is one enum
holding the entries of all of them. The wire layout and the CRC extra of each
message follow the MAVLink packet serialisation rules: base fields are sorted
by the size of their element type (largest first, stable), extension fields
follow in definition order, and the CRC extra covers the message name and the
base fields only.

Uses the Python standard library only.
"""

import argparse
import os
import sys
import xml.etree.ElementTree as ElementTree

TYPE_SIZES = {
    'char': 1, 'int8_t': 1, 'uint8_t': 1,
    'int16_t': 2, 'uint16_t': 2,
    'int32_t': 4, 'uint32_t': 4, 'float': 4,
    'int64_t': 8, 'uint64_t': 8, 'double': 8,
}

TYPE_IDS = {
    'char': 'MAVLINK_TYPE_CHAR', 'uint8_t': 'MAVLINK_TYPE_UINT8_T', 'int8_t': 'MAVLINK_TYPE_INT8_T',
    'uint16_t': 'MAVLINK_TYPE_UINT16_T', 'int16_t': 'MAVLINK_TYPE_INT16_T',
    'uint32_t': 'MAVLINK_TYPE_UINT32_T', 'int32_t': 'MAVLINK_TYPE_INT32_T',
    'uint64_t': 'MAVLINK_TYPE_UINT64_T', 'int64_t': 'MAVLINK_TYPE_INT64_T',
    'float': 'MAVLINK_TYPE_FLOAT', 'double': 'MAVLINK_TYPE_DOUBLE',
}

# The field type whose value the library fills in itself (HEARTBEAT.mavlink_version).
MAGIC_VERSION_TYPE = 'uint8_t_mavlink_version'

MAX_PAYLOAD_LEN = 255
MAVLINK1_MAX_MSGID = 255

# Parameter names of the generated functions; a field of the same name would shadow them.
RESERVED_NAMES = {'system_id', 'component_id', 'chan', 'msg', 'wire_payload'}

CPP_KEYWORDS = set('''alignas alignof and and_eq asm auto bitand bitor bool break case catch char
char16_t char32_t class compl const constexpr const_cast continue decltype default delete do double
dynamic_cast else enum explicit export extern false float for friend goto if inline int long mutable
namespace new noexcept not not_eq nullptr operator or or_eq private protected public register
reinterpret_cast return short signed sizeof static static_assert static_cast struct switch template
this thread_local throw true try typedef typeid typename union unsigned using virtual void volatile
wchar_t while xor xor_eq'''.split())


class DefinitionError(Exception):
    pass


def x25_accumulate(crc, data):
    for byte in data:
        tmp = byte ^ (crc & 0xFF)
        tmp = (tmp ^ (tmp << 4)) & 0xFF
        crc = ((crc >> 8) ^ (tmp << 8) ^ (tmp << 3) ^ (tmp >> 4)) & 0xFFFF
    return crc


class Field:
    def __init__(self, element, is_extension, source):
        self.name = element.get('name')
        type_text = element.get('type')
        if not self.name or not type_text:
            raise DefinitionError('%s: field without name or type' % source)
        if self.name in CPP_KEYWORDS or self.name in RESERVED_NAMES:
            raise DefinitionError('%s: field name %s clashes with generated code' % (source, self.name))
        self.is_magic_version = type_text == MAGIC_VERSION_TYPE
        if self.is_magic_version:
            type_text = 'uint8_t'
        self.array_length = 0
        if '[' in type_text:
            base, _, rest = type_text.partition('[')
            length_text = rest.rstrip(']')
            if not length_text.isdigit() or int(length_text) < 1:
                raise DefinitionError('%s: bad array type %s' % (source, element.get('type')))
            type_text = base
            self.array_length = int(length_text)
        if type_text not in TYPE_SIZES:
            raise DefinitionError('%s: unknown field type %s' % (source, element.get('type')))
        self.type = type_text
        self.type_size = TYPE_SIZES[type_text]
        self.wire_length = self.type_size * max(1, self.array_length)
        self.is_extension = is_extension
        self.print_format = element.get('print_format')
        self.wire_offset = 0

    def signature(self):
        return (self.name, self.type, self.array_length, self.is_extension, self.is_magic_version)


class Message:
    def __init__(self, element, source):
        self.source = source
        self.name = element.get('name')
        id_text = element.get('id')
        if not self.name or id_text is None:
            raise DefinitionError('%s: message without name or id' % source)
        self.id = int(id_text, 0)
        self.fields = []
        is_extension = False
        for child in element:
            if child.tag == 'extensions':
                is_extension = True
            elif child.tag == 'field':
                self.fields.append(Field(child, is_extension, '%s: %s' % (source, self.name)))
        if not self.fields:
            raise DefinitionError('%s: message %s has no fields' % (source, self.name))
        names = [field.name for field in self.fields]
        if len(set(names)) != len(names):
            raise DefinitionError('%s: message %s repeats a field name' % (source, self.name))
        base = [field for field in self.fields if not field.is_extension]
        extensions = [field for field in self.fields if field.is_extension]
        # sorted() is stable, so fields of equal element size keep their order.
        self.wire_fields = sorted(base, key=lambda field: field.type_size, reverse=True) + extensions
        offset = 0
        for field in self.wire_fields:
            field.wire_offset = offset
            offset += field.wire_length
        self.length = offset
        self.min_length = sum(field.wire_length for field in base)
        if self.length > MAX_PAYLOAD_LEN:
            raise DefinitionError('%s: message %s is longer than %d bytes' % (source, self.name, MAX_PAYLOAD_LEN))
        self.crc_extra = self._crc_extra(base)
        self.lower = self.name.lower()
        # A plain struct works only when every field sits at its natural alignment.
        self.packed = any(field.wire_offset % field.type_size for field in self.wire_fields)

    def _crc_extra(self, base):
        crc = x25_accumulate(0xFFFF, (self.name + ' ').encode('ascii'))
        for field in sorted(base, key=lambda field: field.type_size, reverse=True):
            crc = x25_accumulate(crc, (field.type + ' ').encode('ascii'))
            crc = x25_accumulate(crc, (field.name + ' ').encode('ascii'))
            if field.array_length:
                crc = x25_accumulate(crc, [field.array_length])
        return (crc & 0xFF) ^ (crc >> 8)

    def signature(self):
        return (self.id, self.name, tuple(field.signature() for field in self.fields))


class Enum:
    def __init__(self, name):
        self.name = name
        self.entries = []
        self.names = {}

    def add(self, name, value, source):
        if name in self.names:
            if self.names[name] != value:
                raise DefinitionError('%s: %s.%s redefined with value %d' % (source, self.name, name, value))
            return
        self.names[name] = value
        self.entries.append((name, value))


def parse_value(text, source):
    text = text.strip()
    if '**' in text:
        base, _, exponent = text.partition('**')
        return int(base, 0) ** int(exponent, 0)
    try:
        return int(text, 0)
    except ValueError:
        raise DefinitionError('%s: bad enum value %s' % (source, text))


class Dialect:
    def __init__(self):
        self.messages_by_id = {}
        self.messages_by_name = {}
        self.enums = {}
        self.enum_order = []
        self.version = None
        self.files = []
        self._loaded = set()

    def load(self, path):
        path = os.path.realpath(path)
        if path in self._loaded:
            return
        self._loaded.add(path)
        if not os.path.isfile(path):
            raise DefinitionError('missing definition file %s' % path)
        try:
            root = ElementTree.parse(path).getroot()
        except ElementTree.ParseError as error:
            raise DefinitionError('%s: %s' % (path, error))
        self.files.append(path)
        source = os.path.basename(path)
        for include in root.findall('include'):
            self.load(os.path.join(os.path.dirname(path), include.text.strip()))
        version = root.find('version')
        if version is not None and self.version is None:
            self.version = int(version.text.strip())
        for element in root.iter('enum'):
            self._add_enum(element, source)
        for element in root.iter('message'):
            self._add_message(Message(element, source))

    def _add_enum(self, element, source):
        name = element.get('name')
        if name not in self.enums:
            self.enums[name] = Enum(name)
            self.enum_order.append(name)
        enum = self.enums[name]
        for entry in element.findall('entry'):
            value = entry.get('value')
            if value is None:
                # Entries without a value count on from the previous one.
                value = enum.entries[-1][1] + 1 if enum.entries else 0
            else:
                value = parse_value(value, source)
            enum.add(entry.get('name'), value, source)

    def _add_message(self, message):
        same_id = self.messages_by_id.get(message.id)
        same_name = self.messages_by_name.get(message.name)
        if same_id is not None or same_name is not None:
            if same_id is same_name and same_id.signature() == message.signature():
                return
            raise DefinitionError('%s: message %s (%d) conflicts with one in %s' % (
                message.source, message.name, message.id, (same_id or same_name).source))
        self.messages_by_id[message.id] = message
        self.messages_by_name[message.name] = message

    def check(self):
        entry_owner = {}
        for name in self.enum_order:
            for entry, _ in self.enums[name].entries:
                if entry in entry_owner:
                    raise DefinitionError('enum entry %s is in %s and %s' % (entry, entry_owner[entry], name))
                entry_owner[entry] = name

    def messages(self):
        return [self.messages_by_id[key] for key in sorted(self.messages_by_id)]


def parameter(field):
    if field.array_length:
        return 'const %s* %s' % (field.type, field.name)
    return '%s %s' % (field.type, field.name)


def user_fields(message):
    return [field for field in message.fields if not field.is_magic_version]


def pack_parameters(message):
    return ''.join(', ' + parameter(field) for field in user_fields(message))


def pack_arguments(message):
    return ''.join(', ' + field.name for field in user_fields(message))


def getter_declaration(message, field):
    if field.array_length:
        return 'uint16_t mavlink_msg_%s_get_%s(const mavlink_message_t* msg, %s* %s)' % (
            message.lower, field.name, field.type, field.name)
    return '%s mavlink_msg_%s_get_%s(const mavlink_message_t* msg)' % (field.type, message.lower, field.name)


def function_declarations(message):
    lower = message.lower
    struct = 'mavlink_%s_t' % lower
    return [
        'uint16_t mavlink_msg_%s_pack(uint8_t system_id, uint8_t component_id, mavlink_message_t* msg%s)' % (
            lower, pack_parameters(message)),
        'uint16_t mavlink_msg_%s_pack_chan(uint8_t system_id, uint8_t component_id, uint8_t chan, '
        'mavlink_message_t* msg%s)' % (lower, pack_parameters(message)),
        'uint16_t mavlink_msg_%s_encode(uint8_t system_id, uint8_t component_id, mavlink_message_t* msg, '
        'const %s* %s)' % (lower, struct, lower),
        'uint16_t mavlink_msg_%s_encode_chan(uint8_t system_id, uint8_t component_id, uint8_t chan, '
        'mavlink_message_t* msg, const %s* %s)' % (lower, struct, lower),
        'void mavlink_msg_%s_decode(const mavlink_message_t* msg, %s* %s)' % (lower, struct, lower),
    ] + [getter_declaration(message, field) for field in message.fields]


GENERATED_NOTICE = '// Generated by libs/mavlink/generator/mavgen.py from the MAVLink XML definitions. Do not edit.\n'


def write_header(dialect, path):
    out = [GENERATED_NOTICE, '#pragma once\n\n#include "MAVLinkTypes.h"\n\n#include <cstdint>\n\n']
    out.append('constexpr int MAVLINK_VERSION = %d;\n\n' % (dialect.version if dialect.version is not None else 0))
    for name in dialect.enum_order:
        enum = dialect.enums[name]
        out.append('enum %s {\n' % name)
        for entry, value in enum.entries:
            out.append('    %s = %d,\n' % (entry, value))
        end = max((value for _, value in enum.entries), default=-1) + 1
        out.append('    %s_ENUM_END = %d,\n};\n\n' % (name, end))
    for message in dialect.messages():
        upper = 'MAVLINK_MSG_ID_' + message.name
        out.append('constexpr uint32_t %s = %d;\n' % (upper, message.id))
        out.append('constexpr int %s_LEN = %d;\n' % (upper, message.length))
        out.append('constexpr int %s_MIN_LEN = %d;\n' % (upper, message.min_length))
        out.append('constexpr int %s_CRC = %d;\n' % (upper, message.crc_extra))
        for field in message.fields:
            if field.array_length:
                out.append('constexpr int MAVLINK_MSG_%s_FIELD_%s_LEN = %d;\n' % (
                    message.name, field.name.upper(), field.array_length))
        if message.packed:
            out.append('#pragma pack(push, 1)\n')
        out.append('struct mavlink_%s_t {\n' % message.lower)
        for field in message.wire_fields:
            suffix = '[%d]' % field.array_length if field.array_length else ''
            out.append('    %s %s%s;\n' % (field.type, field.name, suffix))
        out.append('};\n')
        if message.packed:
            out.append('#pragma pack(pop)\n')
        for declaration in function_declarations(message):
            out.append(declaration + ';\n')
        out.append('\n')
    write_file(path, ''.join(out))


def write_message_source(messages, header_name, path):
    out = [GENERATED_NOTICE, '#include "%s"\n#include "MAVLinkFraming.h"\n#include "MAVLinkPayload.h"\n\n'
           '#include <cstddef>\n\n' % header_name]
    for message in messages:
        out.append(message_source(message))
    write_file(path, ''.join(out))


def message_source(message):
    lower = message.lower
    upper = 'MAVLINK_MSG_ID_' + message.name
    struct = 'mavlink_%s_t' % lower
    declarations = function_declarations(message)
    out = ['static_assert(sizeof(%s) >= %s_LEN, "%s is shorter than its payload");\n' % (struct, upper, struct)]
    for field in message.wire_fields:
        out.append('static_assert(offsetof(%s, %s) == %d, "%s.%s is off its wire offset");\n' % (
            struct, field.name, field.wire_offset, struct, field.name))
    out.append('\n%s\n{\n    return mavlink_msg_%s_pack_chan(system_id, component_id, MAVLINK_COMM_0, msg%s);\n}\n\n' % (
        declarations[0], lower, pack_arguments(message)))
    out.append('%s\n{\n    uint8_t* wire_payload = MAVLinkPayload::bytes(msg);\n' % declarations[1])
    for field in message.wire_fields:
        if field.is_magic_version:
            out.append('    MAVLinkPayload::put<uint8_t>(wire_payload, %d, MAVLINK_VERSION);\n' % field.wire_offset)
        elif field.array_length:
            out.append('    MAVLinkPayload::putArray(wire_payload, %d, %s, %d);\n' % (
                field.wire_offset, field.name, field.array_length))
        else:
            out.append('    MAVLinkPayload::put(wire_payload, %d, %s);\n' % (field.wire_offset, field.name))
    out.append('    msg->msgid = %s;\n    return mavlink_finalize_message_chan(msg, system_id, component_id, chan, '
               '%s_MIN_LEN, %s_LEN, %s_CRC);\n}\n\n' % (upper, upper, upper, upper))
    out.append('%s\n{\n    return mavlink_msg_%s_encode_chan(system_id, component_id, MAVLINK_COMM_0, msg, %s);\n}\n\n' % (
        declarations[2], lower, lower))
    out.append('%s\n{\n    MAVLinkPayload::store(msg, %s, %s_LEN);\n' % (declarations[3], lower, upper))
    for field in message.fields:
        if field.is_magic_version:
            out.append('    MAVLinkPayload::put<uint8_t>(MAVLinkPayload::bytes(msg), %d, MAVLINK_VERSION);\n' %
                       field.wire_offset)
    out.append('    msg->msgid = %s;\n    return mavlink_finalize_message_chan(msg, system_id, component_id, chan, '
               '%s_MIN_LEN, %s_LEN, %s_CRC);\n}\n\n' % (upper, upper, upper, upper))
    out.append('%s\n{\n    MAVLinkPayload::load(msg, %s, sizeof(%s), %s_LEN);\n}\n\n' % (
        declarations[4], lower, struct, upper))
    for field, declaration in zip(message.fields, declarations[5:]):
        if field.array_length:
            out.append('%s\n{\n    return MAVLinkPayload::getArray(msg, %d, %s, %d);\n}\n\n' % (
                declaration, field.wire_offset, field.name, field.array_length))
        else:
            out.append('%s\n{\n    return MAVLinkPayload::get<%s>(msg, %d);\n}\n\n' % (
                declaration, field.type, field.wire_offset))
    return ''.join(out)


def c_string(text):
    if text is None:
        return 'nullptr'
    return '"%s"' % text.replace('\\', '\\\\').replace('"', '\\"')


def write_table_source(dialect, header_name, path):
    messages = dialect.messages()
    out = [GENERATED_NOTICE, '#include "%s"\n#include "MAVLinkMessageInfo.h"\n\n'
           '#include <algorithm>\n#include <cstddef>\n#include <cstring>\n#include <iterator>\n\nnamespace {\n\n' % header_name]
    out.append('const mavlink_msg_entry_t messageEntries[] = {\n')
    for message in messages:
        out.append('    {%d, %d, %d, %d},\n' % (message.id, message.crc_extra, message.min_length, message.length))
    out.append('};\n\n')
    # Ids below 256 (MAVLink 1 ids, the bulk of the traffic) resolve without a search.
    direct = ['0xFFFF'] * (MAVLINK1_MAX_MSGID + 1)
    for index, message in enumerate(messages):
        if message.id <= MAVLINK1_MAX_MSGID:
            direct[message.id] = str(index)
    out.append('const uint16_t directEntryIndex[] = {\n')
    for start in range(0, len(direct), 16):
        out.append('    %s,\n' % ', '.join(direct[start:start + 16]))
    out.append('};\n\n')
    for message in messages:
        out.append('const mavlink_field_info_t %sFields[] = {\n' % message.lower)
        for field in message.fields:
            out.append('    {"%s", %s, %s, %d, %d, offsetof(mavlink_%s_t, %s)},\n' % (
                field.name, c_string(field.print_format), TYPE_IDS[field.type], field.array_length,
                field.wire_offset, message.lower, field.name))
        out.append('};\n')
    out.append('\nconst mavlink_message_info_t messageInfos[] = {\n')
    for message in messages:
        out.append('    {%d, "%s", %d, %sFields},\n' % (message.id, message.name, len(message.fields), message.lower))
    out.append('};\n\n')
    by_name = sorted(range(len(messages)), key=lambda index: messages[index].name)
    out.append('const uint16_t infoIndexByName[] = {\n')
    for start in range(0, len(by_name), 16):
        out.append('    %s,\n' % ', '.join(str(index) for index in by_name[start:start + 16]))
    out.append('};\n\n')
    commands = sorted((value, entry) for entry, value in dialect.enums['MAV_CMD'].entries)
    out.append('struct CommandName {\n    uint32_t command;\n    const char* name;\n};\n\n')
    out.append('const CommandName commandNames[] = {\n')
    for value, entry in commands:
        out.append('    {%d, "%s"},\n' % (value, entry))
    out.append('};\n\n')
    out.append(TABLE_LOOKUPS)
    write_file(path, ''.join(out))


TABLE_LOOKUPS = '''constexpr uint32_t highestDirectId = 255;
constexpr uint16_t noEntry = 0xFFFF;

// Index of the message in messageEntries and messageInfos, or noEntry.
uint16_t messageIndex(uint32_t msgid)
{
    if (msgid <= highestDirectId) {
        return directEntryIndex[msgid];
    }
    const auto end = std::end(messageEntries);
    const auto found = std::lower_bound(std::begin(messageEntries), end, msgid,
                                        [](const mavlink_msg_entry_t& entry, uint32_t id) { return entry.msgid < id; });
    if (found == end || found->msgid != msgid) {
        return noEntry;
    }
    return static_cast<uint16_t>(found - std::begin(messageEntries));
}

} // namespace

const mavlink_msg_entry_t* mavlink_get_msg_entry(uint32_t msgid)
{
    const uint16_t index = messageIndex(msgid);
    return index == noEntry ? nullptr : &messageEntries[index];
}

const mavlink_message_info_t* mavlink_get_message_info_by_id(uint32_t msgid)
{
    const uint16_t index = messageIndex(msgid);
    return index == noEntry ? nullptr : &messageInfos[index];
}

const mavlink_message_info_t* mavlink_get_message_info(const mavlink_message_t* msg)
{
    return mavlink_get_message_info_by_id(msg->msgid);
}

const mavlink_message_info_t* mavlink_get_message_info_by_name(const char* name)
{
    if (name == nullptr) {
        return nullptr;
    }
    const auto end = std::end(infoIndexByName);
    const auto found = std::lower_bound(std::begin(infoIndexByName), end, name, [](uint16_t index, const char* wanted) {
        return std::strcmp(messageInfos[index].name, wanted) < 0;
    });
    if (found == end || std::strcmp(messageInfos[*found].name, name) != 0) {
        return nullptr;
    }
    return &messageInfos[*found];
}

const char* mavlink_get_command_name(uint32_t command)
{
    const auto end = std::end(commandNames);
    const auto found = std::lower_bound(std::begin(commandNames), end, command,
                                        [](const CommandName& entry, uint32_t wanted) { return entry.command < wanted; });
    return found == end || found->command != command ? nullptr : found->name;
}

uint32_t mavlink_get_message_count()
{
    return static_cast<uint32_t>(std::size(messageInfos));
}

const mavlink_message_info_t* mavlink_get_message_info_by_index(uint32_t index)
{
    return index < std::size(messageInfos) ? &messageInfos[index] : nullptr;
}
'''


def write_file(path, text):
    # Rewriting an unchanged file would only make the build recompile it.
    if os.path.isfile(path):
        with open(path, encoding='utf-8') as existing:
            if existing.read() == text:
                os.utime(path)
                return
    with open(path, 'w', encoding='utf-8') as output:
        output.write(text)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--output', required=True, help='folder for the generated files')
    parser.add_argument('--chunks', type=int, default=8, help='number of message source files')
    parser.add_argument('definitions', nargs='+', help='root XML definition files')
    arguments = parser.parse_args()
    dialect = Dialect()
    try:
        for path in arguments.definitions:
            dialect.load(path)
        dialect.check()
    except DefinitionError as error:
        sys.stderr.write('mavgen: %s\n' % error)
        return 1
    os.makedirs(arguments.output, exist_ok=True)
    header_name = 'MAVLinkMessages.h'
    write_header(dialect, os.path.join(arguments.output, header_name))
    write_table_source(dialect, header_name, os.path.join(arguments.output, 'MAVLinkMessageTable.cpp'))
    messages = dialect.messages()
    size = (len(messages) + arguments.chunks - 1) // arguments.chunks
    for chunk in range(arguments.chunks):
        write_message_source(messages[chunk * size:(chunk + 1) * size], header_name,
                             os.path.join(arguments.output, 'MAVLinkMessages%d.cpp' % chunk))
    return 0


if __name__ == '__main__':
    sys.exit(main())
