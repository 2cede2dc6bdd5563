// Converts a super-resolution network saved as a TensorFlow.js layers model (model.json and its
// weight shards) into an ONNX file for ONNX Runtime, then checks the result: one tile is run
// through the ONNX file (with the runtime's Node binding) and through a direct implementation of
// the same layers here, in double precision; the two must agree within 1e-4 on the 0…1 scale.
//
//   node tfjs-to-onnx.js MODEL_DIR OUT.onnx RANGE [ORT_NODE_MODULES]
//
// RANGE is the pixel scale the network was trained on (255 or 1). The ONNX file always takes and
// gives RGB planes of 0…1 (NCHW, any height and width): a network trained on 0…255 gets a scaling
// node at each end. Without ORT_NODE_MODULES the check is skipped (and the script says so).
//
// Layers understood: InputLayer, Conv2D (stride 1, no dilation, "same" or "valid" padding, linear
// or ReLU activation), Activation (ReLU), Concatenate (channels), Add, UpSampling2D (nearest),
// and the two custom layers of the larger networks, MultiplyBeta (× 0.2) and PixelShuffleNx
// (depth to space, TensorFlow's channel order). Anything else stops the conversion.
//
// Kernels are stored height, width, input, output (HWIO); ONNX wants output, input, height, width
// (OIHW). The ONNX protocol buffer is written field by field, so the output is deterministic.
'use strict';
const fs = require('fs');
const path = require('path');

const [modelDir, target, rangeText, ortModules] = process.argv.slice(2);
if (!modelDir || !target || !['1', '255'].includes(rangeText)) {
    console.error('usage : node tfjs-to-onnx.js DOSSIER_DU_MODÈLE SORTIE.onnx 255|1 [node_modules]');
    process.exit(2);
}
const range = Number(rangeText);
const BETA = 0.2;
const TOLERANCE = 1e-4;
const CHECK_SIDE = 20;

// ---- Reading the layers model -------------------------------------------------------------

const manifest = JSON.parse(fs.readFileSync(path.join(modelDir, 'model.json'), 'utf8'));
if (manifest.format !== 'layers-model')
    throw new Error('modèle inattendu : ' + manifest.format);
const config = manifest.modelTopology.model_config.config;

const weights = new Map(); // name → {shape, data: Float32Array}
for (const group of manifest.weightsManifest) {
    const bytes = Buffer.concat(group.paths.map((p) => fs.readFileSync(path.join(modelDir, p))));
    let offset = 0;
    for (const w of group.weights) {
        if (w.dtype !== 'float32' || w.quantization)
            throw new Error('poids non float32 : ' + w.name);
        const count = w.shape.reduce((a, b) => a * b, 1);
        const data = new Float32Array(count);
        for (let i = 0; i < count; ++i)
            data[i] = bytes.readFloatLE(offset + 4 * i);
        offset += 4 * count;
        weights.set(w.name, {shape : w.shape, data});
    }
    if (offset !== bytes.length)
        throw new Error('taille des poids inattendue');
}

const layers = config.layers.map((l) => ({
    kind : l.class_name,
    name : l.name,
    config : l.config,
    inputs : (l.inbound_nodes[0] || []).map((n) => n[0]),
}));
const inputName = config.input_layers[0][0];
const outputName = config.output_layers[0][0];

function kernelOf(layer) {
    const kernel = weights.get(layer.name + '/kernel');
    const bias = weights.get(layer.name + '/bias');
    if (!kernel)
        throw new Error('poids absents pour ' + layer.name);
    return {kernel, bias};
}

function validate(layer) {
    const c = layer.config;
    switch (layer.kind) {
    case 'InputLayer':
    case 'Add':
    case 'MultiplyBeta':
        return;
    case 'Conv2D':
        if (c.strides.some((s) => s !== 1) || c.dilation_rate.some((d) => d !== 1) || (c.groups || 1) !== 1 ||
            c.data_format !== 'channels_last' || !['same', 'valid'].includes(c.padding) ||
            !['linear', 'relu'].includes(c.activation) || c.kernel_size.some((k) => k % 2 === 0))
            break;
        return;
    case 'Activation':
        if (c.activation === 'relu')
            return;
        break;
    case 'Concatenate':
        if (c.axis === 3 || c.axis === -1)
            return;
        break;
    case 'UpSampling2D':
        if (c.interpolation === 'nearest' && c.size[0] === c.size[1])
            return;
        break;
    default:
        if (/^PixelShuffle\dx$/.test(layer.kind))
            return;
    }
    throw new Error(`couche non prise en charge : ${layer.kind} (${layer.name})`);
}
layers.forEach(validate);

const shuffleScale = (layer) => Number(layer.kind.match(/^PixelShuffle(\d)x$/)[1]);

// ---- Writing the ONNX file ----------------------------------------------------------------

function varint(value) {
    const out = [];
    let v = BigInt(value);
    if (v < 0n)
        v += 1n << 64n;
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
const int = (number, value) => Buffer.concat([key(number, 0), varint(value)]);
const bytesField = (number, payload) => {
    const data = Buffer.isBuffer(payload) ? payload : Buffer.from(payload, 'utf8');
    return Buffer.concat([key(number, 2), varint(data.length), data]);
};
const floatField = (number, value) => {
    const b = Buffer.alloc(4);
    b.writeFloatLE(value);
    return Buffer.concat([key(number, 5), b]);
};

// AttributeProto: name 1, f 2, i 3, s 4, ints 8, type 20 (FLOAT 1, INT 2, STRING 3, INTS 7).
const attrInt = (name, v) => bytesField(5, Buffer.concat([bytesField(1, name), int(3, v), int(20, 2)]));
const attrFloat = (name, v) => bytesField(5, Buffer.concat([bytesField(1, name), floatField(2, v), int(20, 1)]));
const attrString = (name, v) => bytesField(5, Buffer.concat([bytesField(1, name), bytesField(4, v), int(20, 3)]));
const attrInts = (name, list) =>
    bytesField(5, Buffer.concat([bytesField(1, name), ...list.map((v) => int(8, v)), int(20, 7)]));

// NodeProto: input 1, output 2, name 3, op_type 4, attribute 5.
function node(op, name, inputs, output, attributes = []) {
    return bytesField(1, Buffer.concat([...inputs.map((i) => bytesField(1, i)), bytesField(2, output),
                                        bytesField(3, name), bytesField(4, op), ...attributes]));
}

// TensorProto: dims 1, data_type 2 (FLOAT 1), name 8, raw_data 9; an initializer is graph field 5.
function initializer(name, dims, values) {
    const raw = Buffer.alloc(4 * values.length);
    values.forEach((v, i) => raw.writeFloatLE(v, 4 * i));
    return bytesField(5, Buffer.concat([...dims.map((d) => int(1, d)), int(2, 1), bytesField(8, name),
                                        bytesField(9, raw)]));
}

// ValueInfoProto of a float tensor [1, 3, height, width] with free height and width.
function imageValue(field, name) {
    const dim = (d) => bytesField(1, typeof d === 'number' ? int(1, d) : bytesField(2, d));
    const shape = bytesField(2, Buffer.concat([dim(1), dim(3), dim('height'), dim('width')]));
    const tensor = bytesField(1, Buffer.concat([int(1, 1), shape]));
    return bytesField(field, Buffer.concat([bytesField(1, name), bytesField(2, tensor)]));
}

function toOnnx() {
    const nodes = [];
    const inits = [];
    const tensorOf = new Map(); // layer name → ONNX tensor name
    for (const layer of layers) {
        const ins = layer.inputs.map((n) => tensorOf.get(n));
        const out = layer.name;
        const c = layer.config;
        switch (layer.kind) {
        case 'InputLayer':
            if (range !== 1) {
                inits.push(initializer('input_scale', [], [range]));
                nodes.push(node('Mul', 'input_scaled', ['input', 'input_scale'], out));
            } else
                tensorOf.set(layer.name, 'input');
            break;
        case 'Conv2D': {
            const {kernel, bias} = kernelOf(layer);
            const [kh, kw, ci, co] = kernel.shape;
            const oihw = new Float32Array(kernel.data.length);
            for (let y = 0; y < kh; ++y)
                for (let x = 0; x < kw; ++x)
                    for (let i = 0; i < ci; ++i)
                        for (let o = 0; o < co; ++o)
                            oihw[((o * ci + i) * kh + y) * kw + x] = kernel.data[((y * kw + x) * ci + i) * co + o];
            inits.push(initializer(out + '/W', [co, ci, kh, kw], oihw));
            const inputs = [ins[0], out + '/W'];
            if (c.use_bias !== false) {
                inits.push(initializer(out + '/B', [co], bias.data));
                inputs.push(out + '/B');
            }
            const ph = c.padding === 'same' ? (kh - 1) / 2 : 0;
            const pw = c.padding === 'same' ? (kw - 1) / 2 : 0;
            const conv = c.activation === 'relu' ? out + '/linear' : out;
            nodes.push(node('Conv', out, inputs, conv,
                            [attrInts('kernel_shape', [kh, kw]), attrInts('pads', [ph, pw, ph, pw])]));
            if (c.activation === 'relu')
                nodes.push(node('Relu', out + '/relu', [conv], out));
            break;
        }
        case 'Activation':
            nodes.push(node('Relu', out, ins, out));
            break;
        case 'Concatenate':
            nodes.push(node('Concat', out, ins, out, [attrInt('axis', 1)]));
            break;
        case 'Add':
            nodes.push(node('Sum', out, ins, out)); // Sum takes any number of inputs
            break;
        case 'MultiplyBeta':
            inits.push(initializer(out + '/beta', [], [BETA]));
            nodes.push(node('Mul', out, [ins[0], out + '/beta'], out));
            break;
        case 'UpSampling2D': {
            const s = c.size[0];
            inits.push(initializer(out + '/scales', [4], [1, 1, s, s]));
            nodes.push(node('Resize', out, [ins[0], '', out + '/scales'], out,
                            [attrString('mode', 'nearest'), attrString('coordinate_transformation_mode', 'asymmetric'),
                             attrString('nearest_mode', 'floor')]));
            break;
        }
        default: // PixelShuffleNx: TensorFlow's depth_to_space is ONNX's DepthToSpace in DCR order
            nodes.push(node('DepthToSpace', out, ins, out,
                            [attrInt('blocksize', shuffleScale(layer)), attrString('mode', 'DCR')]));
        }
        if (!tensorOf.has(layer.name))
            tensorOf.set(layer.name, out);
    }
    const last = tensorOf.get(outputName);
    if (range !== 1) {
        inits.push(initializer('output_scale', [], [1 / range]));
        nodes.push(node('Mul', 'output_scaled', [last, 'output_scale'], 'output'));
    } else
        nodes.push(node('Identity', 'output', [last], 'output'));
    const graph = Buffer.concat([...nodes, bytesField(2, 'upscaler'), ...inits, imageValue(11, 'input'),
                                 imageValue(12, 'output')]);
    // ModelProto: ir_version 1, producer_name 2, graph 7, opset_import 8 (domain 1, version 2).
    return Buffer.concat([int(1, 8), bytesField(2, 'tobrix tfjs-to-onnx'), bytesField(7, graph),
                          bytesField(8, Buffer.concat([bytesField(1, ''), int(2, 13)]))]);
}

// ---- The same layers, computed directly -----------------------------------------------------
// Tensors are {h, w, c, data: Float64Array} in height, width, channel order.

function conv2d(t, layer) {
    const {kernel, bias} = kernelOf(layer);
    const [kh, kw, ci, co] = kernel.shape;
    const same = layer.config.padding === 'same';
    const oh = same ? t.h : t.h - kh + 1;
    const ow = same ? t.w : t.w - kw + 1;
    const py = same ? (kh - 1) / 2 : 0;
    const px = same ? (kw - 1) / 2 : 0;
    const out = new Float64Array(oh * ow * co);
    for (let y = 0; y < oh; ++y)
        for (let x = 0; x < ow; ++x) {
            const acc = out.subarray((y * ow + x) * co, (y * ow + x + 1) * co);
            for (let o = 0; o < co; ++o)
                acc[o] = bias && layer.config.use_bias !== false ? bias.data[o] : 0;
            for (let dy = 0; dy < kh; ++dy) {
                const sy = y + dy - py;
                if (sy < 0 || sy >= t.h)
                    continue;
                for (let dx = 0; dx < kw; ++dx) {
                    const sx = x + dx - px;
                    if (sx < 0 || sx >= t.w)
                        continue;
                    const at = (sy * t.w + sx) * ci;
                    const k0 = (dy * kw + dx) * ci * co;
                    for (let i = 0; i < ci; ++i) {
                        const v = t.data[at + i];
                        const k = k0 + i * co;
                        for (let o = 0; o < co; ++o)
                            acc[o] += v * kernel.data[k + o];
                    }
                }
            }
            if (layer.config.activation === 'relu')
                for (let o = 0; o < co; ++o)
                    acc[o] = Math.max(0, acc[o]);
        }
    return {h : oh, w : ow, c : co, data : out};
}

function direct(input) {
    const values = new Map();
    for (const layer of layers) {
        const ins = layer.inputs.map((n) => values.get(n));
        const a = ins[0];
        let out;
        switch (layer.kind) {
        case 'InputLayer':
            out = {...input, data : input.data.map((v) => v * range)};
            break;
        case 'Conv2D':
            out = conv2d(a, layer);
            break;
        case 'Activation':
            out = {...a, data : a.data.map((v) => Math.max(0, v))};
            break;
        case 'Concatenate': {
            const c = ins.reduce((s, t) => s + t.c, 0);
            const data = new Float64Array(a.h * a.w * c);
            for (let p = 0; p < a.h * a.w; ++p) {
                let at = p * c;
                for (const t of ins)
                    for (let k = 0; k < t.c; ++k)
                        data[at++] = t.data[p * t.c + k];
            }
            out = {h : a.h, w : a.w, c, data};
            break;
        }
        case 'Add':
            out = {...a, data : a.data.map((v, i) => ins.reduce((s, t) => s + t.data[i], 0))};
            break;
        case 'MultiplyBeta':
            out = {...a, data : a.data.map((v) => v * BETA)};
            break;
        case 'UpSampling2D': {
            const s = layer.config.size[0];
            const data = new Float64Array(a.h * s * a.w * s * a.c);
            for (let y = 0; y < a.h * s; ++y)
                for (let x = 0; x < a.w * s; ++x)
                    for (let k = 0; k < a.c; ++k)
                        data[(y * a.w * s + x) * a.c + k] = a.data[(Math.floor(y / s) * a.w + Math.floor(x / s)) * a.c + k];
            out = {h : a.h * s, w : a.w * s, c : a.c, data};
            break;
        }
        default: { // depth to space: channel (by · s + bx) · C + k goes to pixel (y·s + by, x·s + bx)
            const s = shuffleScale(layer);
            const c = a.c / (s * s);
            const data = new Float64Array(a.data.length);
            for (let y = 0; y < a.h; ++y)
                for (let x = 0; x < a.w; ++x)
                    for (let by = 0; by < s; ++by)
                        for (let bx = 0; bx < s; ++bx)
                            for (let k = 0; k < c; ++k)
                                data[((y * s + by) * a.w * s + x * s + bx) * c + k] =
                                    a.data[(y * a.w + x) * a.c + (by * s + bx) * c + k];
            out = {h : a.h * s, w : a.w * s, c, data};
        }
        }
        values.set(layer.name, out);
    }
    const result = values.get(outputName);
    return {...result, data : result.data.map((v) => v / range)};
}

// ---- Conversion and check -----------------------------------------------------------------

async function main() {
    const onnx = toOnnx();
    if (!ortModules) {
        console.warn('tfjs-to-onnx : vérification sautée (pas de module ONNX Runtime pour Node).');
        fs.writeFileSync(target, onnx);
        return;
    }
    const ort = require(path.resolve(ortModules, 'onnxruntime-node'));
    // A fixed pseudo-random tile: the same check at every run.
    let seed = 12345;
    const random = () => ((seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) / 2 ** 32);
    const side = CHECK_SIDE;
    const tile = {h : side, w : side, c : 3, data : new Float64Array(side * side * 3).map(random)};
    const planes = new Float32Array(3 * side * side);
    for (let p = 0; p < side * side; ++p)
        for (let k = 0; k < 3; ++k)
            planes[k * side * side + p] = tile.data[p * 3 + k];
    const session = await ort.InferenceSession.create(onnx);
    const result = await session.run({input : new ort.Tensor('float32', planes, [1, 3, side, side])});
    const got = result.output;
    const expected = direct(tile);
    const [, channels, oh, ow] = got.dims;
    if (channels !== 3 || oh !== expected.h || ow !== expected.w)
        throw new Error(`forme inattendue : ${got.dims} au lieu de 1,3,${expected.h},${expected.w}`);
    let worst = 0;
    for (let p = 0; p < oh * ow; ++p)
        for (let k = 0; k < 3; ++k)
            worst = Math.max(worst, Math.abs(got.data[k * oh * ow + p] - expected.data[p * 3 + k]));
    if (!(worst <= TOLERANCE))
        throw new Error(`le modèle converti s'écarte des couches de ${worst} (tolérance ${TOLERANCE})`);
    console.log(`${path.basename(target)} : ${layers.length} couches, écart maximal ${worst.toExponential(2)}`);
    fs.writeFileSync(target, onnx);
}

main().catch((error) => {
    console.error('tfjs-to-onnx : ' + error.message);
    process.exit(1);
});
