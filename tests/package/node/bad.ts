// A program that hands a builder text for a port: tsc --strict rejects it.
import { SandboxServiceBuilder } from 'velmora-sdk';
import type { SandboxService } from 'velmora-sdk';

export function webService(): SandboxService {
  return new SandboxServiceBuilder().targetPort('8080').build();
}
