// Rewrites a half-precision ONNX model for ONNX Runtime's CPU kernels, which have no half-precision
// convolution on x86: given the half-precision file, the runtime widens the weights itself at load
// and keeps both copies (0.34 GB more resident for ISNet). This does it once, at set-up:
// - weights stored as float16 become float32 (exact: every half value is a float value);
// - Cast nodes to float16 cast to float32, which the runtime then removes as no-ops;
// - only the graph output named `output` is kept, with the nodes it needs: the side outputs of the
//   other decoder stages would otherwise be computed and scaled to full size at every run;
// - the recorded intermediate shapes (value_info) are dropped: they name float16, and the runtime
//   infers them again at load.
//
//   node onnx-float32.js in.onnx out.onnx
//
// The ONNX file is a protocol buffer; this walks its wire format directly (only the few fields it
// changes are decoded, everything else is copied byte for byte), so the output is deterministic.
'use strict';
const fs = require('fs');

const [source, target] = process.argv.slice(2);
const bytes = fs.readFileSync(source);

// Field numbers of onnx.proto.
const MODEL_GRAPH = 7;
const GRAPH_NODE = 1, GRAPH_INITIALIZER = 5, GRAPH_OUTPUT = 12, GRAPH_VALUE_INFO = 13;
const NODE_INPUT = 1, NODE_OUTPUT = 2, NODE_OP_TYPE = 4, NODE_ATTRIBUTE = 5;
const ATTRIBUTE_INT = 3;
const TENSOR_DATA_TYPE = 2, TENSOR_NAME = 8, TENSOR_RAW_DATA = 9;
const VALUE_INFO_NAME = 1;
const FLOAT = 1n, FLOAT16 = 10n;
const KEPT_OUTPUT = 'output';

function readVarint(at) {
    let value = 0n, shift = 0n;
    for (;;) {
        const byte = bytes[at.i++];
        value |= BigInt(byte & 0x7f) << shift;
        shift += 7n;
        if (!(byte & 0x80))
            return value;
    }
}

// The fields of the message in bytes[start, end): number, wire type, value (varints) or the
// payload's range (length-delimited and fixed-size fields).
function fields(start, end) {
    const out = [];
    const at = {i : start};
    while (at.i < end) {
        const key = Number(readVarint(at));
        const field = {number : key >> 3, wire : key & 7};
        if (field.wire === 0)
            field.value = readVarint(at);
        else if (field.wire === 2) {
            const length = Number(readVarint(at));
            field.start = at.i;
            at.i += length;
        } else if (field.wire === 1 || field.wire === 5) {
            field.start = at.i;
            at.i += field.wire === 1 ? 8 : 4;
        } else
            throw new Error(`type de champ ${field.wire} inattendu à l'octet ${at.i}`);
        field.end = at.i;
        out.push(field);
    }
    return out;
}

const children = (field) => fields(field.start, field.end);
const text = (field) => bytes.toString('utf8', field.start, field.end);
const first = (list, number) => list.find((f) => f.number === number);

function varint(value) {
    const out = [];
    let v = BigInt(value);
    do {
        let byte = Number(v & 0x7fn);
        v >>= 7n;
        if (v)
            byte |= 0x80;
        out.push(byte);
    } while (v);
    return Buffer.from(out);
}

const key = (number, wire) => varint((number << 3) | wire);
const message = (number, payload) => Buffer.concat([ key(number, 2), varint(payload.length), payload ]);
const integer = (number, value) => Buffer.concat([ key(number, 0), varint(value) ]);

function copy(field) {
    if (field.wire === 0)
        return integer(field.number, field.value);
    const payload = bytes.subarray(field.start, field.end);
    return field.wire === 2 ? message(field.number, payload)
                            : Buffer.concat([ key(field.number, field.wire), payload ]);
}

function halfToFloat(h) {
    const sign = h >> 15 ? -1 : 1, exponent = (h >> 10) & 0x1f, mantissa = h & 0x3ff;
    if (exponent === 0)
        return sign * mantissa * 2 ** -24;
    if (exponent === 0x1f)
        return mantissa ? NaN : sign * Infinity;
    return sign * (1 + mantissa / 1024) * 2 ** (exponent - 15);
}

function widenTensor(tensor) {
    const parts = children(tensor);
    if ((first(parts, TENSOR_DATA_TYPE)?.value ?? FLOAT) !== FLOAT16)
        return copy(tensor);
    if (!first(parts, TENSOR_RAW_DATA))
        throw new Error('poids float16 sans raw_data : format non pris en charge');
    return message(GRAPH_INITIALIZER, Buffer.concat(parts.map((f) => {
        if (f.number === TENSOR_DATA_TYPE)
            return integer(TENSOR_DATA_TYPE, FLOAT);
        if (f.number !== TENSOR_RAW_DATA)
            return copy(f);
        const count = (f.end - f.start) / 2;
        const wide = Buffer.alloc(count * 4);
        for (let k = 0; k < count; ++k)
            wide.writeFloatLE(halfToFloat(bytes.readUInt16LE(f.start + 2 * k)), 4 * k);
        return message(TENSOR_RAW_DATA, wide);
    })));
}

// A Cast node's `to` attribute is its only integer attribute.
function widenCast(node) {
    return message(GRAPH_NODE, Buffer.concat(children(node).map((f) => {
        if (f.number !== NODE_ATTRIBUTE)
            return copy(f);
        return message(NODE_ATTRIBUTE,
                       Buffer.concat(children(f).map((a) => a.number === ATTRIBUTE_INT && a.value === FLOAT16
                                                                ? integer(ATTRIBUTE_INT, FLOAT)
                                                                : copy(a))));
    })));
}

const model = fields(0, bytes.length);
const graph = children(first(model, MODEL_GRAPH));
const nodes = graph.filter((f) => f.number === GRAPH_NODE).map((field) => {
    const parts = children(field);
    return {
        field,
        op : text(first(parts, NODE_OP_TYPE)),
        inputs : parts.filter((f) => f.number === NODE_INPUT).map(text).filter(Boolean),
        outputs : parts.filter((f) => f.number === NODE_OUTPUT).map(text),
    };
});

// Every tensor the kept output depends on, and the nodes computing them.
const producer = new Map();
nodes.forEach((node) => node.outputs.forEach((name) => producer.set(name, node)));
const needed = new Set();
const live = new Set();
const pending = [ KEPT_OUTPUT ];
while (pending.length) {
    const name = pending.pop();
    if (needed.has(name))
        continue;
    needed.add(name);
    const node = producer.get(name);
    if (node && !live.has(node)) {
        live.add(node);
        pending.push(...node.inputs);
    }
}
if (!producer.has(KEPT_OUTPUT))
    throw new Error(`le modèle n'a pas de sortie « ${KEPT_OUTPUT} »`);

const byField = new Map(nodes.map((node) => [node.field, node]));
const kept = graph.flatMap((f) => {
    switch (f.number) {
    case GRAPH_NODE: {
        const node = byField.get(f);
        if (!live.has(node))
            return [];
        return [ node.op === 'Cast' ? widenCast(f) : copy(f) ];
    }
    case GRAPH_INITIALIZER:
        return needed.has(text(first(children(f), TENSOR_NAME))) ? [ widenTensor(f) ] : [];
    case GRAPH_OUTPUT:
        return text(first(children(f), VALUE_INFO_NAME)) === KEPT_OUTPUT ? [ copy(f) ] : [];
    case GRAPH_VALUE_INFO:
        return [];
    default:
        return [ copy(f) ];
    }
});

const out =
    Buffer.concat(model.map((f) => (f.number === MODEL_GRAPH ? message(MODEL_GRAPH, Buffer.concat(kept)) : copy(f))));
fs.writeFileSync(target, out);
