// Type declarations of segue-wasm.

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

export interface Timing {
  /** Length of the transition, finite and above 0. */
  duration: number;
  /** The point this frame shows, 0 to `duration`. */
  position: number;
}

export interface VideoFrameTiming extends Timing {
  /** The new frame's timestamp in microseconds; default A's. */
  timestamp?: number;
}

export interface Transition {
  readonly index: number;
  readonly name: string;
  /** The identity text, a GUID. */
  readonly id: string;
}

/** One run through a transition, on a module instance of its own. */
export interface Pass {
  /**
   * Writes dst's planes and returns the position the plug-in stores (eased for
   * h_random_line, v_random_line and drop_bounce). A and B may have pitches of
   * their own; they are laid out at dst's before the call.
   * @throws TypeError or RangeError for bad input, before anything is written.
   */
  render(dst: I420Frame, a: I420Frame, b: I420Frame, timing: Timing): number;
  /** Two VideoFrames of one size, read as I420, give a new I420 VideoFrame. */
  renderVideoFrame(a: VideoFrame, b: VideoFrame, timing: VideoFrameTiming): Promise<VideoFrame>;
  /** Releases the instance; later calls throw. */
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

/** A module's bytes, a compiled module, a Response or a URL to fetch. */
export type WasmSource = BufferSource | WebAssembly.Module | Response | URL | string;

export interface LoadOptions {
  /** true or false insists on the SIMD or the scalar module; default: SIMD where the engine validates it. */
  simd?: boolean;
  /** The modules, where the files beside the package cannot be fetched. */
  wasm?: { simd?: WasmSource; scalar?: WasmSource };
}

export function loadSegue(options?: LoadOptions): Promise<Segue>;
