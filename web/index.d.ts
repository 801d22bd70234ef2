// Type declarations of segue-wasm. They name no DOM type directly, so that
// they check in a node project without the DOM lib: VideoFrame, Response
// URL and WebAssembly.Module are the global ones where the project has them.

type GlobalInstance<Name extends string> = typeof globalThis extends Record<Name, { prototype: infer T }> ? T : never;
/** WebCodecs' VideoFrame, where the project's lib declares it. */
type VideoFrameOf = GlobalInstance<'VideoFrame'>;
/** fetch's Response, where the project's lib declares it. */
type ResponseOf = GlobalInstance<'Response'>;
/** The WHATWG URL, where the project's lib declares it. */
type URLOf = GlobalInstance<'URL'>;
/** A compiled WebAssembly.Module, where the project's lib declares it. */
type WasmModuleOf = typeof globalThis extends { WebAssembly: { Module: { prototype: infer T } } } ? T : never;

/** An I420 (planar YUV 4:2:0) picture: chroma planes of ceil(width / 2) x ceil(height / 2) samples. */
export interface I420Frame {
  width: number;
  height: number;
  y: Uint8Array;
  u: Uint8Array;
  v: Uint8Array;
  /** Bytes from one luma row to the next, at least `width`; the plane holds pitchY * height bytes. */
  pitchY: number;
  /** Bytes from one chroma row to the next, at least ceil(width / 2); each chroma plane holds pitchUV * ceil(height / 2) bytes. */
  pitchUV: number;
}

/** Where a frame lies in the transition, in seconds (not milliseconds). */
export interface Timing {
  /** Length of the transition in seconds: above 0 and at most 3600 (the hosts' limit). */
  duration: number;
  /** The point this frame shows in seconds, 0 (A) to `duration` (B). */
  position: number;
}

export interface VideoFrameTiming extends Timing {
  /** The new frame's timestamp in microseconds, as WebCodecs counts; default A's. */
  timestamp?: number;
}

export interface Transition {
  readonly index: number;
  readonly name: string;
  /** The identity text, a GUID. */
  readonly id: string;
}

/** One run through a transition; the passes of one Segue share its module instances. */
export interface Pass {
  /**
   * Writes dst's planes and returns the position the plug-in stores (eased for
   * h_random_line, v_random_line and drop_bounce). A and B may have pitches of
   * their own; they are laid out at dst's before the call.
   * @throws TypeError or RangeError for bad input, before anything is written.
   */
  render(dst: I420Frame, a: I420Frame, b: I420Frame, timing: Timing): number;
  /**
   * Two open VideoFrames of one size give a new I420 VideoFrame, shown at A's
   * display size for A's duration. I420, I420A and NV12 are read as they are;
   * RGBA, RGBX, BGRA and BGRX (a canvas, an ImageBitmap) are converted by
   * `rgbToI420`'s rule; the browser converts other formats.
   * @throws TypeError (the promise rejects) for a closed frame.
   */
  renderVideoFrame(a: VideoFrameOf, b: VideoFrameOf, timing: VideoFrameTiming): Promise<VideoFrameOf>;
  /** Ends the pass: calls made before it finish, later ones throw. */
  close(): void;
}

export interface Segue {
  /** Whether the SIMD module was loaded. */
  readonly simd: boolean;
  /** The plug-in's type text. */
  readonly type: string;
  /** The transitions in table order. */
  readonly transitions: readonly Transition[];
  /**
   * Begins a pass through the transition of that name or index.
   * @throws RangeError for an unknown name or index, TypeError for another type.
   */
  begin(transition: string | number): Pass;
}

/**
 * A module's bytes, a compiled module, a Response or a URL to fetch. A
 * relative URL is resolved against the package's own file, not the page.
 */
export type WasmSource = ArrayBuffer | ArrayBufferView | WasmModuleOf | ResponseOf | URLOf | string;

export interface LoadOptions {
  /** true or false insists on the SIMD or the scalar module; default: SIMD where the engine validates it. */
  simd?: boolean;
  /** The modules, where the files beside the package cannot be fetched. */
  wasm?: { simd?: WasmSource; scalar?: WasmSource };
  /** How many module instances the passes share, 1 to 64; default 16. */
  instances?: number;
}

/**
 * Loads the plug-in.
 * @throws (rejects) TypeError where a source holds no WebAssembly module (an HTML page served in its place), naming it.
 */
export function loadSegue(options?: LoadOptions): Promise<Segue>;

/**
 * A frame of packed I420 planes over `bytes` (new ones when not given): luma
 * rows of `width` bytes, then two chroma planes of (height + 1) >> 1 rows of
 * (width + 1) >> 1 bytes, one after the other.
 */
export function packedFrame(width: number, height: number, bytes?: Uint8Array): I420Frame;

/**
 * RGB to I420 in BT.709 limited range, the rule renderVideoFrame uses:
 * Y = 16 + 219/255 (0.2126 R + 0.7152 G + 0.0722 B) per pixel; U and V from
 * the mean R, G, B of each 2x2 block, U = 128 + 224/255 (B - Y') / 1.8556,
 * V = 128 + 224/255 (R - Y') / 1.5748; rounded to the nearest, halves up.
 * @param rgb width x height pixels of 4 bytes
 * @param order where red, green and blue lie in a pixel: [0, 1, 2] for RGBA, [2, 1, 0] for BGRA
 */
export function rgbToI420(rgb: Uint8Array, width: number, height: number, order: readonly [number, number, number], out: I420Frame): I420Frame;
