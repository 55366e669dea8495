// Types of the qx_vellith addon (CommonJS; from an ES module every method is
// also a named export). Engine handles are unsigned 64-bit BigInts; frames are
// Int16Arrays of exactly frame_length() samples.

/** Numeric engine status: 0 success, 1 out of memory, 2 I/O error,
 * 3 invalid argument, 4 stop iteration, 5 key error, 6 invalid state,
 * 7 runtime error. */
export type Status = number;

export interface InitResult {
  /** The engine handle; 0n when `status` is not 0. */
  handle: bigint;
  status: Status;
}

export interface Word {
  word: string;
  start_sec: number;
  end_sec: number;
  confidence: number;
}

export interface ProcessResult {
  transcript: string;
  status: Status;
  is_endpoint: 0 | 1;
  num_words: number;
  words: Word[];
}

export interface FlushResult {
  transcript: string;
  status: Status;
  num_words: number;
  words: Word[];
}

export interface ErrorStackResult {
  status: Status;
  /** Innermost cause first; empty when `status` is not 0 (nothing failed on
   * this thread since the last fetch). */
  message_stack: string[];
}

export interface HardwareDevicesResult {
  hardware_devices: string[];
  status: Status;
}

/** Engine failures come back in `status`; bad arguments throw an Error whose
 * `code` is the status name (for example "INVALID_ARGUMENT", also for a
 * `model_path` or `device` holding a NUL character), and a call on an engine
 * that another thread's call is using throws "INVALID_STATE". */
export function init(
  model_path: string,
  device: string,
  endpoint_duration_sec: number,
  enable_automatic_punctuation: boolean,
  enable_text_normalization: boolean,
): InitResult;

/** Frees the engine now, or when another thread's call on it returns; the
 * handle names nothing from here on. */
declare function deleteEngine(handle: bigint): void;
export { deleteEngine as delete };

export function process(handle: bigint, pcm: Int16Array): ProcessResult;
export function flush(handle: bigint): FlushResult;
export function version(): string;
export function frame_length(): number;
export function sample_rate(): number;
export function get_error_stack(): ErrorStackResult;
export function list_hardware_devices(): HardwareDevicesResult;
