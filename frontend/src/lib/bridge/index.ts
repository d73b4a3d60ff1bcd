// The front-end's one gateway to the back-end. Nothing else knows which transport is in use.
export * from './commands';
export * from './operations';
export * from './events';
export * from './shell';
export { dropLoopbackTokenFromAddress } from './instance';
export type { Unlisten } from './core';
export type { CommandAnswer, CommandArgs, CommandName, EventName, Events } from './protocol';
export type * from './types';
