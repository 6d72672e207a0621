#!/usr/bin/env python3
"""Builds the base mission-command catalogue (MavCmdInfoCommon.json).

The project's own data file states names, categories, flags and the
parameters the planner shows; the MAVLink definitions add what it leaves
open: descriptions and, per parameter, units, default, minimum, decimal
places and enumeration. Two private keys of the data file steer the merge and
are dropped from the output:
  "_given": the object is complete, nothing is taken from the definitions;
  "_paramsGiven": the parameter list is complete, the definitions only fill
      in attributes of the listed parameters.
Objects with neither get every labelled, non-reserved parameter of the
definitions.
"""

import argparse
import json
import math
import os
import sys
import xml.etree.ElementTree as ET

PARAM_COUNT = 7
FRIENDLY_PREFIXES = ("NAV_", "DO_", "CONDITION_")


def fail(message):
    sys.stderr.write("mavcmdinfo: %s\n" % message)
    sys.exit(1)


def load_definitions(path, seen, commands, enums):
    """Reads a definition file and its includes; the first definition of a
    command or enum wins, includes before the including file."""
    path = os.path.abspath(path)
    if path in seen:
        return
    seen.add(path)
    try:
        root = ET.parse(path).getroot()
    except (OSError, ET.ParseError) as error:
        fail("cannot read %s: %s" % (path, error))
    for include in root.findall("include"):
        load_definitions(os.path.join(os.path.dirname(path), include.text.strip()), seen, commands, enums)
    for enum in root.iter("enum"):
        name = enum.get("name")
        if name == "MAV_CMD":
            for entry in enum.findall("entry"):
                commands.setdefault(entry.get("name"), entry)
        else:
            enums.setdefault(name, enum)


def is_number(text):
    try:
        return math.isfinite(float(text))
    except (TypeError, ValueError):
        return False


def number(text):
    value = float(text)
    return int(value) if value.is_integer() else value


def enum_entries(enums, name):
    """Labels and values of a plain enumeration; none for bitmasks."""
    enum = enums.get(name)
    if enum is None or enum.get("bitmask") == "true":
        return None
    entries = [(entry.get("name"), entry.get("value")) for entry in enum.findall("entry")]
    if not entries or not all(is_number(value) for _, value in entries):
        return None
    return ",".join(label for label, _ in entries), ",".join(str(number(value)) for _, value in entries)


def definition_attributes(xml_param, enums):
    """What a definition parameter says beyond its label."""
    attributes = {}
    if xml_param.get("units"):
        attributes["units"] = xml_param.get("units")
    # A NaN default would need "nanUnchanged", which the data file alone decides.
    if is_number(xml_param.get("default")):
        attributes["default"] = number(xml_param.get("default"))
    if is_number(xml_param.get("minValue")):
        attributes["min"] = number(xml_param.get("minValue"))
    if is_number(xml_param.get("increment")) and float(xml_param.get("increment")) == 1:
        attributes["decimalPlaces"] = 0
    if xml_param.get("enum"):
        entries = enum_entries(enums, xml_param.get("enum"))
        if entries:
            attributes["enumStrings"], attributes["enumValues"] = entries
    return attributes


def friendly_name(raw_name):
    words = raw_name[len("MAV_CMD_"):]
    for prefix in FRIENDLY_PREFIXES:
        if words.startswith(prefix):
            words = words[len(prefix):]
            break
    text = words.replace("_", " ").lower()
    return text[:1].upper() + text[1:]


def merge_object(command, entry, enums):
    given = command.pop("_given", False)
    params_given = command.pop("_paramsGiven", False)
    if given:
        return command
    if entry is None:
        fail("no MAVLink definition for %s" % command["rawName"])

    description = entry.findtext("description")
    if "description" not in command and description:
        command["description"] = " ".join(description.split())
    if command.get("friendlyEdit") and "friendlyName" not in command:
        command["friendlyName"] = friendly_name(command["rawName"])

    xml_params = {int(param.get("index")): param for param in entry.findall("param")}
    for index in range(1, PARAM_COUNT + 1):
        key = "param%d" % index
        xml_param = xml_params.get(index)
        if key in command:
            if xml_param is not None:
                for attribute, value in definition_attributes(xml_param, enums).items():
                    command[key].setdefault(attribute, value)
        elif not params_given and xml_param is not None and xml_param.get("label") \
                and xml_param.get("reserved") != "true":
            command[key] = {"label": xml_param.get("label")}
            command[key].update(definition_attributes(xml_param, enums))

    # Re-order the parameters after the command keys, in number order.
    ordered = {key: value for key, value in command.items() if not key.startswith("param")}
    if "paramRemove" in command:
        ordered["paramRemove"] = command["paramRemove"]
    for index in range(1, PARAM_COUNT + 1):
        key = "param%d" % index
        if key in command:
            ordered[key] = command[key]
    if ordered.get("friendlyEdit") and not ordered.get("description"):
        fail("%s is edited through its parameters but has no description" % command["rawName"])
    return ordered


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--data", required=True, help="the project's catalogue data file")
    parser.add_argument("--output", required=True, help="the MavCmdInfo file to write")
    parser.add_argument("definitions", nargs="+", help="root MAVLink definition files")
    args = parser.parse_args()

    commands, enums, seen = {}, {}, set()
    for definition in args.definitions:
        load_definitions(definition, seen, commands, enums)
    try:
        with open(args.data, encoding="utf-8") as data_file:
            catalogue = json.load(data_file)
    except (OSError, ValueError) as error:
        fail("cannot read %s: %s" % (args.data, error))

    catalogue["mavCmdInfo"] = [merge_object(command, commands.get(command["rawName"]), enums)
                               for command in catalogue["mavCmdInfo"]]
    text = json.dumps(catalogue, indent=4, ensure_ascii=False) + "\n"
    os.makedirs(os.path.dirname(os.path.abspath(args.output)), exist_ok=True)
    with open(args.output, "w", encoding="utf-8") as output:
        output.write(text)


if __name__ == "__main__":
    main()
